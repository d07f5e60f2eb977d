// A program started by a test, waited for with a bound and killed if it
// outlives its owner.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

class ChildProcess {
 public:
  explicit ChildProcess(const std::vector<std::string>& argv);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return pid_ > 0; }
  // True while the program has not ended (its status is kept once it has).
  bool running();
  // The exit status, or nothing if the program did not exit normally
  // within the limit (it is then killed) or ended by a signal.
  std::optional<int> waitForExit(std::chrono::milliseconds limit);

 private:
  bool reap(bool block);
  pid_t pid_ = -1;
  bool ended_ = false;
  int status_ = 0;
};

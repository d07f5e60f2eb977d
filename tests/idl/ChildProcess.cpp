/*
 * Starts a program with posix_spawn and collects its status with waitpid. Both the polling and the
 * blocking wait go through reap, which notes the end in ended_ and the raw status in status_, so
 * later calls answer from these fields.
 */
#include "ChildProcess.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>

extern char** environ;

ChildProcess::ChildProcess(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  // posix_spawn finds the end of the argument list by this null pointer.
  args.push_back(nullptr);
  pid_t pid = -1;
  if (!argv.empty() && ::posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) == 0)
    pid_ = pid;
}

ChildProcess::~ChildProcess() {
  if (started() && !ended_) {
    ::kill(pid_, SIGKILL);
    reap(true);
  }
}

bool ChildProcess::reap(bool block) {
  if (!started()) return false;
  // A collected pid may be reused by the system, so it is not waited for again.
  if (ended_) return true;
  pid_t got;
  do {
    got = ::waitpid(pid_, &status_, block ? 0 : WNOHANG);
  } while (got < 0 && errno == EINTR);
  // With WNOHANG, waitpid returns 0 while the child still runs, which leaves ended_ false.
  ended_ = got == pid_;
  return ended_;
}

bool ChildProcess::running() { return started() && !reap(false); }

std::optional<int> ChildProcess::waitForExit(std::chrono::milliseconds limit) {
  if (!started()) return std::nullopt;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!reap(false) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (!ended_) {
    ::kill(pid_, SIGKILL);
    reap(true);
    return std::nullopt;
  }
  if (!WIFEXITED(status_)) return std::nullopt;
  return WEXITSTATUS(status_);
}

// A program run as a child process, with its output in files and every
// wait bounded; killed if it outlives its owner.
#ifndef RANGEFINDER_SERVICES_CHILDPROGRAM_H
#define RANGEFINDER_SERVICES_CHILDPROGRAM_H

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace localservices {

struct ProgramOptions {
    std::vector<std::string> environment;  // NAME=value, added to (or replacing in) our own
    std::string outPath;                   // standard output to this file ...
    int outFd = -1;                        // ... or to this descriptor
    std::string errPath;                   // standard error to this file
};

class Program {
public:
    Program(const std::vector<std::string> &argv, const ProgramOptions &options);
    ~Program();
    Program(const Program &) = delete;
    Program &operator=(const Program &) = delete;

    bool started() const { return pid_ > 0; }
    bool running();
    // Sends the signal and waits for the end: the exit code, or -1 if it
    // did not exit by itself within the limit (it is killed then).
    int stop(int signal, std::chrono::seconds limit = std::chrono::seconds(30));
    int waitForExit(std::chrono::seconds limit);

private:
    bool reap(bool block);
    pid_t pid_ = -1;
    bool ended_ = false;
    int status_ = 0;
};

// Polls `condition` every 20 ms for up to `limit`; its last answer.
bool eventually(const std::function<bool()> &condition, std::chrono::seconds limit = std::chrono::seconds(30));

std::string readFile(const std::string &path);
// How often `text` occurs in the file.
int countIn(const std::string &path, const std::string &text);

}  // namespace localservices

#endif

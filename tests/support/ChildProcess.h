// A program, or a function, run in a child process for a test or a
// benchmark: its arguments and environment, its standard output and error
// read through pipes, every wait bounded, and the child killed and reaped
// however its owner ends.
#ifndef RANGEFINDER_TESTS_CHILDPROCESS_H
#define RANGEFINDER_TESTS_CHILDPROCESS_H

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// Where a child's standard output or error goes. Its standard input is
// always /dev/null, so no child reads the terminal of the run.
enum class Sink {
    pipe,     // read by the owner: readLine(), out(), err()
    inherit,  // the owner's own stream
    discard,  // /dev/null
};

struct ChildOptions {
    Sink out = Sink::pipe;
    Sink err = Sink::pipe;
    // When set, the stream goes to this file, created or emptied (/dev/full
    // as well), whatever `out` or `err` says.
    std::string outFile;
    std::string errFile;
    // When 0 or more, standard output goes onto this descriptor of the
    // owner's (a pipe the test holds, say), whatever else is set.
    int outFd = -1;
    std::string workDir;                                      // empty: the owner's
    std::vector<std::pair<std::string, std::string>> setEnv;  // added, or replacing
    std::vector<std::string> unsetEnv;                        // a name also in setEnv gets its value there
    // Runs in the child just before the program starts (resource limits,
    // user ids); false ends the child with status 126. It runs between fork
    // and exec of a process that may have threads, so it makes only
    // async-signal-safe calls.
    std::function<bool()> prepare;
    // How long the destructor lets a child that still runs end by itself
    // before it kills it.
    std::chrono::milliseconds endGrace{0};
};

// For a child that reports on its standard output, read line by line, and
// shows its errors on the owner's stream; `endGrace` as in ChildOptions.
ChildOptions linesOnOutput(std::chrono::milliseconds endGrace = std::chrono::milliseconds(0));

// How a child ended.
struct ExitStatus {
    int code = -1;         // its exit code; -1 when it did not exit by itself
    int signal = 0;        // the signal that ended it, or 0
    bool overran = false;  // still running at the end of the wait, so killed
};

// "exit code 3", "signal 11", "killed after the wait": for messages.
std::string describe(const ExitStatus &status);
std::ostream &operator<<(std::ostream &os, const ExitStatus &status);

class ChildProcess {
public:
    // Runs the program at argv[0] with the rest as its arguments. Throws
    // std::runtime_error when no pipe or process can be had; a program that
    // cannot be executed exits with status 127.
    explicit ChildProcess(const std::vector<std::string> &argv, const ChildOptions &options = {});
    // Runs `body` in a forked copy of this process; its result is the exit
    // code. For an owner that runs no other thread at the time.
    explicit ChildProcess(const std::function<int()> &body, const ChildOptions &options = {});
    // Kills the child if it still runs (after endGrace), reaps it, closes
    // the pipes.
    ~ChildProcess();
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    pid_t pid() const { return pid_; }
    // True until the child has ended.
    bool running();
    // Sends the signal; false once the child has ended.
    bool signal(int number);

    // The next line of standard output without its line feed; nothing if
    // none is complete within the bound or the output ended first.
    std::optional<std::string> readLine(std::chrono::milliseconds bound);
    // The same, throwing std::runtime_error when no line comes.
    std::string requireLine(std::chrono::milliseconds bound);
    // Waits for the end and the rest of the output; nothing if the child
    // still runs at the bound (it goes on running).
    std::optional<ExitStatus> waitFor(std::chrono::milliseconds bound);
    // The same, but a child that still runs at the bound is killed.
    ExitStatus finish(std::chrono::milliseconds bound);
    // Sends the signal, then finishes.
    ExitStatus stop(int signal, std::chrono::milliseconds bound);

    // Reads output until `done(out())` holds or the bound passes; whether
    // it held.
    bool waitUntil(const std::function<bool(const std::string &out)> &done, std::chrono::milliseconds bound);

    // What the child wrote so far (less the lines readLine took), with what
    // is ready now read first.
    const std::string &out();
    const std::string &err();

private:
    void start(const std::function<void()> &runInChild, const ChildOptions &options);
    bool reap(bool block);
    // Reads what comes on the pipes within `timeoutMs`; false when both are
    // closed.
    bool pump(int timeoutMs);
    void drainUntil(std::chrono::steady_clock::time_point deadline);
    void killAndReap();

    pid_t pid_ = -1;
    bool ended_ = false;
    ExitStatus status_;
    int outFd_ = -1;
    int errFd_ = -1;
    std::string out_;
    std::string err_;
    std::chrono::milliseconds endGrace_{0};
};

// What a program run to its end left behind.
struct Finished {
    ExitStatus status;
    std::string out;
    std::string err;
};

// Runs the program to its end, killing it past the bound.
Finished runToEnd(const std::vector<std::string> &argv, std::chrono::milliseconds bound,
                  const ChildOptions &options = {});

}  // namespace testsupport

#endif

// The rangefinder program run as a child process, the way a user runs it.
#ifndef RANGEFINDER_TESTS_TOOLS_TOOLPROCESS_H
#define RANGEFINDER_TESTS_TOOLS_TOOLPROCESS_H

#include "ChildProcess.h"

#include <string>
#include <sys/types.h>
#include <vector>

namespace tooltest {

// What a finished run left behind. `exitCode` is -1 if the program did not
// exit by itself (it was killed for outliving its bound, or by a signal).
struct RunResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

struct RunOptions {
    int limitSeconds = 90;  // generous: only there to catch a hang
    // Drops to this user and group before the program starts (root only).
    int asUid = -1;
    int asGid = -1;
    // The program's standard output goes to this file (/dev/full, say)
    // instead of being captured.
    std::string stdoutPath;
    // Files the program writes may not grow beyond this many bytes
    // (RLIMIT_FSIZE, with SIGXFSZ ignored, so a write fails with EFBIG the
    // way it fails on a full disk); -1 for no limit.
    long fileSizeLimit = -1;
    // The program's XDG_CACHE_HOME, where it remembers how each device
    // connected. Empty: it has none (XDG_CACHE_HOME and HOME unset), so a
    // run never sees what an earlier test left.
    std::string cacheHome;
};

// Runs `rangefinder ARGS...` to its end.
RunResult runTool(const std::vector<std::string> &args, const RunOptions &options = {});

// `rangefinder ARGS...` in the background, its output gathered as it comes,
// so that a test can watch a run and signal it. The destructor kills a
// child that is still running.
class ToolChild {
public:
    explicit ToolChild(const std::vector<std::string> &args);

    // Gathers output until `done(out)` holds or `seconds` have passed;
    // whether it held.
    bool waitForOutput(const std::function<bool(const std::string &out)> &done, double seconds);
    void signal(int signal) { process_.signal(signal); }
    // Gathers the rest of the output and waits (bounded) for the exit.
    RunResult finish(double limitSeconds = 30);

private:
    testsupport::ChildProcess process_;
};

// `rangefinder ARGS...` in the background: the constructor waits for the
// first line it prints; the destructor ends it if still running.
class BackgroundTool {
public:
    explicit BackgroundTool(const std::vector<std::string> &args);

    const std::string &firstLine() const { return firstLine_; }  // empty if none came
    pid_t pid() const { return process_.pid(); }
    // Sends the signal and waits (bounded) for the exit: the exit code, or -1.
    int stopWith(int signal);

private:
    testsupport::ChildProcess process_;
    std::string firstLine_;
};

// `rangefinder sim ARGS...` in the background; its first line is the
// device path.
class SimProcess : public BackgroundTool {
public:
    explicit SimProcess(const std::vector<std::string> &args);
    const std::string &path() const { return firstLine(); }
};

}  // namespace tooltest

#endif

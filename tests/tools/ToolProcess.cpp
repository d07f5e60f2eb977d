/*
 * Starts the program at RF_TOOL_PATH as a child process for the tests, either run to its end by
 * runTool or kept going in the background by the classes. Every route builds its argument list
 * with toolArgv and its environment from withoutRunMemory, so a run has a cache directory only
 * when runTool's options name one. Waiting and gathering output are left to the testsupport
 * process classes.
 */
#include "ToolProcess.h"

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

namespace tooltest {

namespace {

using testsupport::ChildOptions;

// For the first line, and for the end after a signal.
constexpr std::chrono::seconds kBackgroundWait{30};

std::vector<std::string> toolArgv(std::vector<std::string> first, const std::vector<std::string> &args) {
    first.insert(first.end(), args.begin(), args.end());
    return first;
}

// Nothing remembered from earlier runs, nothing left for later ones.
ChildOptions withoutRunMemory(ChildOptions child) {
    child.unsetEnv.push_back("HOME");
    child.unsetEnv.push_back("XDG_CACHE_HOME");
    return child;
}

ChildOptions toolOptions(const RunOptions &options) {
    ChildOptions child = withoutRunMemory({});
    child.outFile = options.stdoutPath;
    if (!options.cacheHome.empty()) child.setEnv = {{"XDG_CACHE_HOME", options.cacheHome}};
    // Copied so that the lambda holds plain values: it is called after this function has returned
    // and must not refer to `options`.
    const long fileSizeLimit = options.fileSizeLimit;
    const int asUid = options.asUid, asGid = options.asGid;
    child.prepare = [fileSizeLimit, asUid, asGid] {
        if (fileSizeLimit >= 0) {
            // An ignored signal stays ignored across exec, so the setting reaches the program
            // itself.
            signal(SIGXFSZ, SIG_IGN);
            const rlim_t limit = static_cast<rlim_t>(fileSizeLimit);
            const rlimit bound{limit, limit};
            if (setrlimit(RLIMIT_FSIZE, &bound) != 0) return false;
        }
        // The group has to change first: once setuid has given up root, setgid to another group
        // would be refused.
        if (asGid >= 0 && setgid(asGid) != 0) return false;
        if (asUid >= 0 && setuid(asUid) != 0) return false;
        return true;
    };
    return child;
}

}  // namespace

RunResult runTool(const std::vector<std::string> &args, const RunOptions &options) {
    testsupport::Finished run =
        testsupport::runToEnd(toolArgv({RF_TOOL_PATH}, args), std::chrono::seconds(options.limitSeconds),
                              toolOptions(options));
    return RunResult{run.status.code, std::move(run.out), std::move(run.err)};
}

namespace {

// Keeps fractions of a second, 0.25 becoming 250 ms; anything below a millisecond is cut off.
std::chrono::milliseconds millisecondsOf(double seconds) {
    return std::chrono::milliseconds(static_cast<long long>(seconds * 1000));
}

}  // namespace

ToolChild::ToolChild(const std::vector<std::string> &args)
    : process_(toolArgv({RF_TOOL_PATH}, args), withoutRunMemory({})) {}

bool ToolChild::waitForOutput(const std::function<bool(const std::string &out)> &done, double seconds) {
    return process_.waitUntil(done, millisecondsOf(seconds));
}

RunResult ToolChild::finish(double limitSeconds) {
    const int code = process_.finish(millisecondsOf(limitSeconds)).code;
    return RunResult{code, process_.out(), process_.err()};
}

BackgroundTool::BackgroundTool(const std::vector<std::string> &args)
    : process_(toolArgv({RF_TOOL_PATH}, args), withoutRunMemory(testsupport::linesOnOutput())) {
    firstLine_ = process_.readLine(kBackgroundWait).value_or("");
}

int BackgroundTool::stopWith(int signal) {
    process_.signal(signal);
    return process_.finish(kBackgroundWait).code;
}

// BackgroundTool puts the program's path in front of this list, so the child gets RF_TOOL_PATH,
// sim, then `args`.
SimProcess::SimProcess(const std::vector<std::string> &args) : BackgroundTool(toolArgv({"sim"}, args)) {}

}  // namespace tooltest

/*
 * Forks a child, sends its standard streams where the options say, and gathers its output while
 * waiting for it. Both constructors prepare what the child needs and hand start() a step to run
 * after the fork. The waits loop over pump(), which moves ready bytes from the pipes into two
 * strings, and waitFor() also asks reap(), which records the exit status once. Reading goes on
 * during a wait because a child facing a full pipe would block and not end. The destructor kills
 * and reaps a child that still runs.
 */
#include "ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <thread>

extern char **environ;

namespace testsupport {

namespace {

using Clock = std::chrono::steady_clock;

// Bytes kept of each stream; a child that writes more is still read, so
// that it never blocks, and the rest is dropped.
constexpr size_t kMaxKept = size_t{64} << 20;
// How often a wait looks at whether the child has ended.
constexpr int kSliceMs = 10;

// Reports errno, so a caller that closes descriptors first must save it and put it back.
[[noreturn]] void fail(const char *what) {
    throw std::runtime_error(std::string("child process: ") + what + ": " + std::strerror(errno));
}

// A deadline already past gives 0, so poll() only looks. Longer waits are cut to 2^30 ms, about 12
// days, to fit poll's int.
int msUntil(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
}

// This process's environment less the names unset or set, then those set.
std::vector<std::string> childEnvironment(const ChildOptions &options) {
    std::vector<std::string> entries;
    for (char **entry = environ; *entry != nullptr; ++entry) {
        const std::string text(*entry);
        const std::string name = text.substr(0, text.find('='));
        const bool unset = std::find(options.unsetEnv.begin(), options.unsetEnv.end(), name) != options.unsetEnv.end();
        const bool replaced = std::any_of(options.setEnv.begin(), options.setEnv.end(),
                                          [&name](const auto &setting) { return setting.first == name; });
        if (!unset && !replaced) entries.push_back(text);
    }
    // Names being set were left out above, so with PATH=/bin inherited and PATH set to /x, the
    // child gets the one entry PATH=/x.
    for (const auto &[name, value] : options.setEnv) entries.push_back(name + "=" + value);
    return entries;
}

// The pointers lead into `words` itself, which must outlive them and stay unchanged meanwhile. The
// null at the end is how execve() finds where a list stops.
std::vector<char *> pointersTo(std::vector<std::string> &words) {
    std::vector<char *> pointers;
    for (std::string &word : words) pointers.push_back(word.data());
    pointers.push_back(nullptr);
    return pointers;
}

void closeBoth(int fds[2]) {
    for (int i = 0; i < 2; ++i)
        if (fds[i] >= 0) close(fds[i]);
}

// In the child: makes `fd` the descriptor `target`, or ends the child.
void redirect(int fd, int target) {
    if (fd < 0 || dup2(fd, target) < 0) _exit(126);
}

// Reads what is ready into `into`; closes `fd` (and sets it to -1) at the
// end of the stream or on an error.
void readReady(int &fd, std::string &into) {
    char buf[4096];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0) {
            // Takes only what still fits under the cap: with 67108000 of 67108864 bytes kept, a
            // read of 4096 adds 864, and later ones add nothing.
            into.append(buf, std::min(static_cast<size_t>(n), kMaxKept - std::min(kMaxKept, into.size())));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // Nothing more for now. This return depends on the descriptor being non-blocking;
        // otherwise the loop would hang in read().
        if (n < 0 && errno == EAGAIN) return;
        close(fd);
        fd = -1;
        return;
    }
}

}  // namespace

ChildOptions linesOnOutput(std::chrono::milliseconds endGrace) {
    ChildOptions options;
    options.err = Sink::inherit;
    options.endGrace = endGrace;
    return options;
}

std::string describe(const ExitStatus &status) {
    // Tested first, because a child killed after the wait also carries SIGKILL as its signal.
    if (status.overran) return "killed after the wait";
    if (status.signal != 0) return "signal " + std::to_string(status.signal);
    return "exit code " + std::to_string(status.code);
}

std::ostream &operator<<(std::ostream &os, const ExitStatus &status) { return os << describe(status); }

ChildProcess::ChildProcess(const std::vector<std::string> &argv, const ChildOptions &options) {
    if (argv.empty()) throw std::invalid_argument("child process: no program");
    // Built before the fork: the child only makes async-signal-safe calls.
    std::vector<std::string> words = argv;
    std::vector<std::string> environment = childEnvironment(options);
    std::vector<char *> args = pointersTo(words);
    std::vector<char *> env = pointersTo(environment);
    start(
        [&] {
            execve(args[0], args.data(), env.data());
            _exit(127);
        },
        options);
}

ChildProcess::ChildProcess(const std::function<int()> &body, const ChildOptions &options) {
    std::vector<std::string> environment = childEnvironment(options);
    std::vector<char *> env = pointersTo(environment);
    start(
        [&] {
            environ = env.data();
            const int code = body();
            // _exit() skips the stdio flush that exit() would do, along with the exit handlers
            // copied from the parent, so the buffers are written out here.
            fflush(nullptr);
            _exit(code);
        },
        options);
}

void ChildProcess::start(const std::function<void()> &runInChild, const ChildOptions &options) {
    endGrace_ = options.endGrace;
    const bool pipeOut = options.outFd < 0 && options.outFile.empty() && options.out == Sink::pipe;
    const bool pipeErr = options.errFile.empty() && options.err == Sink::pipe;
    int outPipe[2] = {-1, -1};
    int errPipe[2] = {-1, -1};
    if (pipeOut && pipe2(outPipe, O_CLOEXEC) != 0) fail("pipe");
    if (pipeErr && pipe2(errPipe, O_CLOEXEC) != 0) {
        const int saved = errno;
        closeBoth(outPipe);
        errno = saved;
        fail("pipe");
    }
    // What this process has buffered is written once, not again by a copy.
    fflush(nullptr);
    pid_ = fork();
    if (pid_ < 0) {
        const int saved = errno;
        closeBoth(outPipe);
        closeBoth(errPipe);
        errno = saved;
        fail("fork");
    }
    if (pid_ == 0) {
        const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
        redirect(null, STDIN_FILENO);
        const int fileFlags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC;
        if (options.outFd >= 0)
            redirect(options.outFd, STDOUT_FILENO);
        else if (!options.outFile.empty())
            redirect(open(options.outFile.c_str(), fileFlags, 0644), STDOUT_FILENO);
        else if (pipeOut)
            redirect(outPipe[1], STDOUT_FILENO);
        else if (options.out == Sink::discard)
            redirect(null, STDOUT_FILENO);
        if (!options.errFile.empty())
            redirect(open(options.errFile.c_str(), fileFlags, 0644), STDERR_FILENO);
        else if (pipeErr)
            redirect(errPipe[1], STDERR_FILENO);
        else if (options.err == Sink::discard)
            redirect(null, STDERR_FILENO);
        // Comes after the files are opened, so relative outFile and errFile names start from the
        // owner's directory, while a relative argv[0] starts from workDir.
        if (!options.workDir.empty() && chdir(options.workDir.c_str()) != 0) _exit(126);
        if (options.prepare && !options.prepare()) _exit(126);
        runInChild();
        _exit(127);
    }
    // With a writing end still open here, the reading end would never report the end of the
    // stream.
    if (pipeOut) close(outPipe[1]);
    if (pipeErr) close(errPipe[1]);
    outFd_ = outPipe[0];
    errFd_ = errPipe[0];
    // Only the reading ends: the child's ends stay blocking.
    for (int fd : {outFd_, errFd_})
        if (fd >= 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

ChildProcess::~ChildProcess() {
    if (!ended_ && endGrace_.count() > 0) waitFor(endGrace_);
    killAndReap();
    if (outFd_ >= 0) close(outFd_);
    if (errFd_ >= 0) close(errFd_);
}

bool ChildProcess::reap(bool block) {
    if (ended_) return true;
    int status = 0;
    pid_t got;
    do {
        got = waitpid(pid_, &status, block ? 0 : WNOHANG);
    } while (got < 0 && errno == EINTR);
    if (got == 0) return false;
    ended_ = true;  // reaped, or lost to someone else's wait (then no status)
    if (got == pid_ && WIFEXITED(status)) status_.code = WEXITSTATUS(status);
    if (got == pid_ && WIFSIGNALED(status)) status_.signal = WTERMSIG(status);
    return true;
}

// Reaping is tried first. An ended child keeps its pid until waitpid() collects it, so the kill
// cannot hit an unrelated process that was given the same number.
void ChildProcess::killAndReap() {
    if (reap(false)) return;
    kill(pid_, SIGKILL);
    reap(true);
}

bool ChildProcess::running() { return !reap(false); }

bool ChildProcess::signal(int number) { return !reap(false) && kill(pid_, number) == 0; }

bool ChildProcess::pump(int timeoutMs) {
    pollfd fds[2];
    nfds_t count = 0;
    for (int fd : {outFd_, errFd_})
        if (fd >= 0) fds[count++] = pollfd{fd, POLLIN, 0};
    // Sleeping stands in for poll(), so that waitFor() does not spin on a child without open
    // pipes.
    if (count == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
        return false;
    }
    // A timeout or an interrupted poll() counts as nothing read; the caller's loop looks at its
    // own deadline.
    if (poll(fds, count, timeoutMs) <= 0) return true;
    for (nfds_t i = 0; i < count; ++i) {
        // revents is also set when the other side hangs up, and readReady() then finds the end of
        // the stream.
        if (fds[i].revents == 0) continue;
        if (fds[i].fd == outFd_)
            readReady(outFd_, out_);
        else
            readReady(errFd_, err_);
    }
    return outFd_ >= 0 || errFd_ >= 0;
}

void ChildProcess::drainUntil(Clock::time_point deadline) {
    // Once the child has ended its output is all in the pipes; only another
    // process holding them open keeps them from ending, so give up at the
    // deadline.
    do {
        if (outFd_ < 0 && errFd_ < 0) return;
        // Runs at least once while a pipe is open, so a deadline of now, as out() and err() pass,
        // still collects what is ready without waiting.
        pump(msUntil(deadline));
    } while (Clock::now() < deadline);
}

std::optional<std::string> ChildProcess::readLine(std::chrono::milliseconds bound) {
    const auto deadline = Clock::now() + bound;
    for (;;) {
        // Searched before the end and the deadline are checked, so lines already read are handed
        // out even after the output has closed. From "a\nb" it returns a, and b stays in out_
        // until its line feed comes.
        const size_t end = out_.find('\n');
        if (end != std::string::npos) {
            std::string line = out_.substr(0, end);
            out_.erase(0, end + 1);
            return line;
        }
        if (outFd_ < 0 || Clock::now() >= deadline) return std::nullopt;
        pump(msUntil(deadline));
    }
}

bool ChildProcess::waitUntil(const std::function<bool(const std::string &out)> &done, std::chrono::milliseconds bound) {
    const auto deadline = Clock::now() + bound;
    while (!done(out_)) {
        // Without an open pipe the text can no longer change, so it returns at once instead of
        // using up the bound.
        if ((outFd_ < 0 && errFd_ < 0) || Clock::now() >= deadline) return done(out_);
        pump(msUntil(deadline));
    }
    return true;
}

std::string ChildProcess::requireLine(std::chrono::milliseconds bound) {
    std::optional<std::string> line = readLine(bound);
    if (!line) throw std::runtime_error("child process: no line of output within the wait");
    return *line;
}

std::optional<ExitStatus> ChildProcess::waitFor(std::chrono::milliseconds bound) {
    const auto deadline = Clock::now() + bound;
    while (!reap(false)) {
        if (Clock::now() >= deadline) return std::nullopt;
        // The slice is short because the child's end need not wake poll(), for instance when
        // another process still holds the pipes open.
        pump(std::min(kSliceMs, msUntil(deadline)));
    }
    drainUntil(deadline);
    return status_;
}

ExitStatus ChildProcess::finish(std::chrono::milliseconds bound) {
    if (std::optional<ExitStatus> status = waitFor(bound)) return *status;
    killAndReap();
    status_.overran = true;
    // One pass for what the killed child left in the pipes, without waiting for other processes
    // that hold them open.
    drainUntil(Clock::now());
    return status_;
}

ExitStatus ChildProcess::stop(int number, std::chrono::milliseconds bound) {
    signal(number);
    return finish(bound);
}

const std::string &ChildProcess::out() {
    // The reference returned is to the live string, which later reads and readLine() change.
    drainUntil(Clock::now());
    return out_;
}

const std::string &ChildProcess::err() {
    drainUntil(Clock::now());
    return err_;
}

Finished runToEnd(const std::vector<std::string> &argv, std::chrono::milliseconds bound, const ChildOptions &options) {
    ChildProcess child(argv, options);
    Finished finished;
    finished.status = child.finish(bound);
    finished.out = child.out();
    finished.err = child.err();
    return finished;
}

}  // namespace testsupport

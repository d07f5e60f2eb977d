#include "ToolProcess.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace tooltest {

namespace {

double now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

std::vector<char *> argvOf(std::vector<std::string> &words) {
    std::vector<char *> argv;
    for (std::string &word : words) argv.push_back(&word[0]);
    argv.push_back(nullptr);
    return argv;
}

// Waits up to `limitSeconds` for the child, kills it past that; exit code or -1.
int waitBounded(pid_t pid, double limitSeconds) {
    double deadline = now() + limitSeconds;
    int status = 0;
    for (;;) {
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (done < 0 && errno != EINTR) return -1;
        if (now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        usleep(10000);
    }
}

// Reads a file that the child wrote its output into, then removes it.
std::string slurp(FILE *file) {
    std::string text;
    rewind(file);
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
    fclose(file);
    return text;
}

}  // namespace

RunResult runTool(const std::vector<std::string> &args, const RunOptions &options) {
    std::vector<std::string> words{RF_TOOL_PATH};
    words.insert(words.end(), args.begin(), args.end());
    FILE *out = tmpfile();
    FILE *err = tmpfile();
    RunResult result;
    if (out == nullptr || err == nullptr) {
        if (out) fclose(out);
        if (err) fclose(err);
        result.err = "tmpfile failed";
        return result;
    }
    pid_t pid = fork();
    if (pid == 0) {
        int outFd = options.stdoutPath.empty() ? fileno(out) : open(options.stdoutPath.c_str(), O_WRONLY);
        if (outFd < 0) _exit(126);
        dup2(outFd, STDOUT_FILENO);
        dup2(fileno(err), STDERR_FILENO);
        if (options.fileSizeLimit >= 0) {
            signal(SIGXFSZ, SIG_IGN);
            const rlim_t limit = static_cast<rlim_t>(options.fileSizeLimit);
            const rlimit bound{limit, limit};
            if (setrlimit(RLIMIT_FSIZE, &bound) != 0) _exit(126);
        }
        int devnull = open("/dev/null", O_RDONLY);
        if (devnull >= 0) dup2(devnull, STDIN_FILENO);
        if (options.asGid >= 0 && setgid(options.asGid) != 0) _exit(126);
        if (options.asUid >= 0 && setuid(options.asUid) != 0) _exit(126);
        unsetenv("HOME");
        if (options.cacheHome.empty()) unsetenv("XDG_CACHE_HOME");
        else setenv("XDG_CACHE_HOME", options.cacheHome.c_str(), 1);
        std::vector<char *> argv = argvOf(words);
        execv(argv[0], argv.data());
        _exit(127);
    }
    if (pid > 0) result.exitCode = waitBounded(pid, options.limitSeconds);
    result.out = slurp(out);
    result.err = slurp(err);
    return result;
}

namespace {

std::vector<std::string> simArgs(const std::vector<std::string> &args) {
    std::vector<std::string> words{"sim"};
    words.insert(words.end(), args.begin(), args.end());
    return words;
}

}  // namespace

ToolChild::ToolChild(const std::vector<std::string> &args) {
    std::vector<std::string> words{RF_TOOL_PATH};
    words.insert(words.end(), args.begin(), args.end());
    int out[2], err[2];
    if (pipe(out) != 0) return;
    if (pipe(err) != 0) {
        close(out[0]);
        close(out[1]);
        return;
    }
    pid_ = fork();
    if (pid_ == 0) {
        dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        for (int fd : {out[0], out[1], err[0], err[1]}) close(fd);
        int devnull = open("/dev/null", O_RDONLY);
        if (devnull >= 0) dup2(devnull, STDIN_FILENO);
        std::vector<char *> argv = argvOf(words);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    outFd_ = out[0];
    errFd_ = err[0];
}

ToolChild::~ToolChild() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (outFd_ >= 0) close(outFd_);
    if (errFd_ >= 0) close(errFd_);
}

bool ToolChild::pump(double seconds) {
    pollfd fds[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
    if (outFd_ < 0 && errFd_ < 0) return false;
    if (poll(fds, 2, static_cast<int>(seconds * 1000)) <= 0) return true;
    int *fdOf[2] = {&outFd_, &errFd_};
    std::string *textOf[2] = {&result_.out, &result_.err};
    for (int i = 0; i < 2; ++i) {
        if (*fdOf[i] < 0 || fds[i].revents == 0) continue;
        char buffer[4096];
        ssize_t n = read(*fdOf[i], buffer, sizeof buffer);
        if (n > 0) {
            textOf[i]->append(buffer, static_cast<size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            close(*fdOf[i]);
            *fdOf[i] = -1;
        }
    }
    return outFd_ >= 0 || errFd_ >= 0;
}

void ToolChild::signal(int signal) {
    if (pid_ > 0) kill(pid_, signal);
}

RunResult ToolChild::finish(double limitSeconds) {
    const double deadline = now() + limitSeconds;
    while (now() < deadline && pump(0.05)) {
    }
    if (pid_ > 0) result_.exitCode = waitBounded(pid_, deadline > now() ? deadline - now() : 0.1);
    pid_ = -1;
    return result_;
}

BackgroundTool::BackgroundTool(const std::vector<std::string> &args) {
    std::vector<std::string> words{RF_TOOL_PATH};
    words.insert(words.end(), args.begin(), args.end());
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
        dup2(pipeFds[1], STDOUT_FILENO);
        close(pipeFds[0]);
        close(pipeFds[1]);
        // Nothing remembered from earlier runs, nothing left for later ones.
        unsetenv("HOME");
        unsetenv("XDG_CACHE_HOME");
        std::vector<char *> argv = argvOf(words);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(pipeFds[1]);
    outFd_ = pipeFds[0];
    if (pid_ < 0) return;
    double deadline = now() + 20;
    std::string line;
    while (now() < deadline) {
        pollfd wait{outFd_, POLLIN, 0};
        if (poll(&wait, 1, 100) <= 0) continue;
        char c;
        if (read(outFd_, &c, 1) != 1) break;
        if (c == '\n') {
            firstLine_ = line;
            break;
        }
        line += c;
    }
}

BackgroundTool::~BackgroundTool() {
    if (pid_ > 0) stopWith(SIGKILL);
    if (outFd_ >= 0) close(outFd_);
}

int BackgroundTool::stopWith(int signal) {
    if (pid_ <= 0) return -1;
    kill(pid_, signal);
    int code = waitBounded(pid_, 20);
    pid_ = -1;
    return code;
}

SimProcess::SimProcess(const std::vector<std::string> &args) : BackgroundTool(simArgs(args)) {}

}  // namespace tooltest

/*
 * Runs a program with its standard output on a pipe and hands that output out line by line, each
 * wait held to a deadline. The constructor sets pid_ and out_, and readLine keeps in pending_ what
 * it read beyond a line. The destructor closes the pipe first, then reaps the child.
 */
#include "ChildServer.h"
#include "Paired.h"

#include <cerrno>
#include <fcntl.h>
#include <csignal>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace bench {

namespace {
// How long the child gets to end by itself once it was told to.
constexpr double kExitGraceSeconds = 5;
}  // namespace

ChildServer::ChildServer(const std::string &program, const std::vector<std::string> &args) {
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("child server: pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copy that dup2 makes lacks close-on-exec, so it stays open in the program while both
    // original pipe descriptors close.
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(program.c_str()));
    for (const std::string &arg : args) argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);
    const int spawned = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // While the parent held this write end, read would never report the end of the child's output.
    close(pipeFds[1]);
    if (spawned != 0) {
        close(pipeFds[0]);
        pid_ = -1;
        throw std::runtime_error("child server: cannot start " + program);
    }
    out_ = pipeFds[0];
}

ChildServer::~ChildServer() {
    if (out_ >= 0) close(out_);
    if (pid_ <= 0) return;
    const double giveUp = wallSeconds() + kExitGraceSeconds;
    while (waitpid(pid_, nullptr, WNOHANG) == 0) {
        if (wallSeconds() >= giveUp) {
            kill(pid_, SIGKILL);
            // SIGKILL can't be ignored, so this blocking wait is short; it reaps the child.
            waitpid(pid_, nullptr, 0);
            return;
        }
        usleep(10000);
    }
}

std::string ChildServer::readLine(double timeoutSeconds) {
    const double giveUp = wallSeconds() + timeoutSeconds;
    for (;;) {
        const size_t end = pending_.find('\n');
        // One read may bring several lines: "A\nB\n" returns "A" and leaves "B\n" for the next
        // call.
        if (end != std::string::npos) {
            std::string line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            return line;
        }
        const double left = giveUp - wallSeconds();
        if (left <= 0) throw std::runtime_error("child server: no line in time");
        pollfd p{out_, POLLIN, 0};
        // The cast truncates: 0.4 ms left would give 0 and spin, so adding 1 waits 1 ms.
        const int ready = poll(&p, 1, static_cast<int>(left * 1000) + 1);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) continue;
        char buf[4096];
        const ssize_t n = read(out_, buf, sizeof buf);
        if (n <= 0) throw std::runtime_error("child server: output ended");
        pending_.append(buf, static_cast<size_t>(n));
    }
}

}  // namespace bench

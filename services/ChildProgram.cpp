/*
 * Starts a child with posix_spawn and follows it until waitpid has collected its exit status, with
 * helpers for polling and for reading files. Waiting, stopping and the destructor go through
 * reap(), which records the end in ended_ and the status in status_. The process id is signalled
 * only while the child is uncollected, because the system may give it to another process
 * afterwards.
 */
#include "ChildProgram.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

extern char **environ;

namespace localservices {

namespace {

// The equals sign is part of the comparison: an added PATH=/x replaces our PATH entry, while
// PATHS=/x does not.
std::vector<std::string> mergedEnvironment(const std::vector<std::string> &added) {
    std::vector<std::string> merged;
    for (char **entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('='));
        bool replaced = false;
        for (const std::string &extra : added)
            if (extra.compare(0, name.size() + 1, name + "=") == 0) replaced = true;
        if (!replaced) merged.push_back(text);
    }
    merged.insert(merged.end(), added.begin(), added.end());
    return merged;
}

// The list points into words, which must outlive it and stay unchanged; the closing null marks the
// end for posix_spawn.
std::vector<char *> pointers(std::vector<std::string> &words) {
    std::vector<char *> list;
    for (std::string &word : words) list.push_back(&word[0]);
    list.push_back(nullptr);
    return list;
}

}  // namespace

Program::Program(const std::vector<std::string> &argv, const ProgramOptions &options) {
    std::vector<std::string> args = argv;
    std::vector<std::string> env = mergedEnvironment(options.environment);
    std::vector<char *> argp = pointers(args), envp = pointers(env);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (options.outFd >= 0) posix_spawn_file_actions_adddup2(&actions, options.outFd, STDOUT_FILENO);
    else if (!options.outPath.empty())
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, options.outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!options.errPath.empty())
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, options.errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    // posix_spawn does not search PATH, so the first word must be a path. With no words or a
    // failed spawn, pid_ stays -1 and started() is false.
    if (!args.empty() && posix_spawn(&pid, argp[0], &actions, nullptr, argp.data(), envp.data()) == 0) pid_ = pid;
    posix_spawn_file_actions_destroy(&actions);
}

Program::~Program() {
    if (started() && !ended_) {
        kill(pid_, SIGKILL);
        reap(true);
    }
}

bool Program::reap(bool block) {
    if (!started()) return false;
    if (ended_) return true;
    pid_t got;
    do {
        // With WNOHANG waitpid returns 0 while the child still runs, which leaves ended_ false; a
        // wait interrupted by a signal is taken up again.
        got = waitpid(pid_, &status_, block ? 0 : WNOHANG);
    } while (got < 0 && errno == EINTR);
    ended_ = got == pid_;
    return ended_;
}

bool Program::running() { return started() && !reap(false); }

int Program::waitForExit(std::chrono::seconds limit) {
    if (!started()) return -1;
    if (!eventually([this] { return reap(false); }, limit)) {
        kill(pid_, SIGKILL);
        reap(true);
        return -1;
    }
    // A child ended by a signal has no exit code, so a SIGTERM it does not handle also gives -1.
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
}

int Program::stop(int signal, std::chrono::seconds limit) {
    if (running()) kill(pid_, signal);
    return waitForExit(limit);
}

bool eventually(const std::function<bool()> &condition, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        // Asked once more, since the condition may have come true between the last check and the
        // deadline.
        if (std::chrono::steady_clock::now() >= deadline) return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

std::string readFile(const std::string &path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

int countIn(const std::string &path, const std::string &text) {
    const std::string all = readFile(path);
    int count = 0;
    for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + text.size())) ++count;
    return count;
}

}  // namespace localservices

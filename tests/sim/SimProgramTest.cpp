// The rangefinder-sim program: arguments, the path it prints, clean ends.
#include "HostLine.h"

#include <csignal>
#include <fcntl.h>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A started program and the read end of its standard output. A failed pipe gives pid -1 and a null
// stream, so check the pid before using either.
struct ProgramRun {
    pid_t pid;
    FILE *out;
};

ProgramRun launch(const std::vector<std::string> &args) {
    int fds[2];
    if (pipe(fds) != 0) return {-1, nullptr};
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, 2);
        std::vector<char *> argv{const_cast<char *>(SIM_PROGRAM)};
        for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        // execv returns only on failure. Code 127 keeps that apart from the program's own exit
        // codes, and _exit skips the exit handlers and buffered output copied from the test
        // process.
        execv(SIM_PROGRAM, argv.data());
        _exit(127);
    }
    // With the parent's write end closed, reading reaches end of file once the program exits
    // instead of blocking.
    close(fds[1]);
    return {pid, fdopen(fds[0], "r")};
}

// Waits for the program and closes its stream, so call it once per run. Death by a signal gives
// -1, so a 0 after SIGTERM means that the program caught the signal and exited by itself.
int finish(ProgramRun &run) {
    int status = 0;
    waitpid(run.pid, &status, 0);
    fclose(run.out);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST(SimProgram, ServesUntilTerminatedAndEndsCleanly) {
    ProgramRun run = launch({"--protocol", "1", "--bitrate", "57600"});
    ASSERT_GT(run.pid, 0);
    char path[256] = {};
    // Blocks until the program has printed its path, so the device name is known before the line
    // is opened.
    ASSERT_NE(fgets(path, sizeof path, run.out), nullptr);
    std::string device(path);
    ASSERT_EQ(device.back(), '\n');
    device.pop_back();
    {
        HostLine host(device, 57600);
        host.send("V\n");
        EXPECT_EQ(host.readReply().at(1), "0\n");
    }
    kill(run.pid, SIGTERM);
    EXPECT_EQ(finish(run), 0);
}

TEST(SimProgram, ArgumentsItCannotUseExitWith2) {
    for (std::vector<std::string> args : {std::vector<std::string>{"--bogus"}, {"--protocol", "3"},
                                          {"--bitrate", "12345"}, {"--noise"}, {"--noise", "x"}}) {
        ProgramRun run = launch(args);
        EXPECT_EQ(finish(run), 2) << args[0];
    }
    ProgramRun help = launch({"--help"});
    char first[128] = {};
    EXPECT_NE(fgets(first, sizeof first, help.out), nullptr);
    EXPECT_EQ(std::string(first).rfind("usage: rangefinder-sim", 0), 0u);
    EXPECT_EQ(finish(help), 0);
}

// The data stream on a pipe, in this process: an interrupted write is
// retried, a stop makes it give way instead of waiting, and what it gives
// up is counted.
#include <DataStream.h>
#include <Output.h>
#include <StopSignals.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

// Lines of different lengths, each naming its number, so that a lost,
// doubled or spliced one shows.
std::string numberedLines(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += std::to_string(i) + ":" + std::string(static_cast<size_t>(i % 97), 'x') + "\n";
    return text;
}

std::string readUntilEnd(int fd, std::chrono::microseconds pause) {
    std::string text;
    char buffer[1000];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 30000) <= 0) break;  // bounded: a hang shows as missing data
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        text.append(buffer, static_cast<size_t>(n));
        std::this_thread::sleep_for(pause);
    }
    return text;
}

void ignoreSignal(int) {}

}  // namespace

// A signal that asks no stop interrupts the writer again and again while a
// slow reader keeps the pipe full: every line still gets out, in order.
TEST(DataStream, AnInterruptedWriteIsRetriedAndNothingIsLost) {
    cli::StopSignals signals;  // as in a run: a stop would interrupt writes too
    struct sigaction action = {}, saved;
    action.sa_handler = ignoreSignal;  // no SA_RESTART: a blocked write returns EINTR
    sigemptyset(&action.sa_mask);
    sigaction(SIGUSR1, &action, &saved);
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    const std::string text = numberedLines(20000);  // some 1 MB: many times what the pipe holds
    std::atomic<bool> done{false};
    int error = -1;
    unsigned long long unwritten = 1;
    std::thread writer([&] {
        FILE *out = cli::openDataStream(fds[1]);
        fwrite(text.data(), 1, text.size(), out);
        error = cli::writeFailure(out);
        unwritten = cli::unwrittenBytes(out);
        fclose(out);
        done = true;
    });
    const pthread_t target = writer.native_handle();
    std::thread interrupter([&] {
        while (!done) {
            pthread_kill(target, SIGUSR1);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    const std::string got = readUntilEnd(fds[0], std::chrono::microseconds(50));
    interrupter.join();  // first: it signals the writer's thread until that is done
    writer.join();
    close(fds[0]);
    sigaction(SIGUSR1, &saved, nullptr);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(unwritten, 0u);
    EXPECT_TRUE(got == text) << "got " << got.size() << " of " << text.size() << " bytes";
}

// Nobody reads: once a stop is asked the writer gives way within its grace,
// the stream shows no failure, the bytes given up are counted, and the pipe
// holds whole lines only.
TEST(DataStream, AStopMakesAWriteGiveWayWithWholeLinesInThePipe) {
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    const std::string text = numberedLines(20000);
    cli::StopSignals signals;
    std::atomic<bool> done{false};
    int error = -1;
    unsigned long long unwritten = 0;
    std::thread writer([&] {
        FILE *out = cli::openDataStream(fds[1]);
        fwrite(text.data(), 1, text.size(), out);
        error = cli::writeFailure(out);
        // A later write, after the stream gave way, goes nowhere at once.
        fputs("after\n", out);
        fflush(out);
        unwritten = cli::unwrittenBytes(out);
        fclose(out);
        done = true;
    });
    // Until the pipe is full and the writer waits in it.
    for (int i = 0; i < 500; ++i) {
        int queued = 0;
        ioctl(fds[0], FIONREAD, &queued);
        if (queued >= 60000) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(done) << "the writer did not wait for the reader before the stop";
    kill(getpid(), SIGINT);
    // Bounded generously: a writer that keeps waiting on the pipe shows here.
    for (int i = 0; i < 3000 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(done) << "the writer still waits on the pipe after the stop";
    writer.join();
    const std::string got = readUntilEnd(fds[0], std::chrono::microseconds(0));
    close(fds[0]);
    EXPECT_EQ(signals.caught(), SIGINT);
    EXPECT_EQ(error, 0) << "a stop is no write failure";
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back(), '\n');
    EXPECT_EQ(text.compare(0, got.size(), got), 0) << "what got out is not the start of what was written";
    EXPECT_EQ(unwritten, text.size() - got.size() + 6) << "every byte given up, the later line with them";
}

// The one line reader, on a socket pair whose far end the test plays: a
// piece held whole is handed out where it lies, a piece that a refill cuts
// comes whole with the stamps of both reads, a line longer than a piece
// comes in pieces, and offsets count on across them. The far end sends
// the second part of a cut line only once the reader has taken the first
// from the socket, so what each read brings is fixed, not a matter of
// timing.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "scipIo.h"

namespace {

class SocketLine {
public:
    SocketLine() {
        int fds[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) throw std::runtime_error("socketpair");
        fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK);
        near_ = fds[0];
        far_ = fds[1];
        stream_ = fdopen(near_, "r+");
        setvbuf(stream_, buffer_, _IOFBF, sizeof buffer_);
    }
    ~SocketLine() {
        fclose(stream_);
        close(far_);
    }
    FILE *stream() { return stream_; }
    void send(const std::string &bytes) { ASSERT_EQ(write(far_, bytes.data(), bytes.size()), (ssize_t)bytes.size()); }
    // Waits until the near end's reads have taken everything sent.
    void waitUntilTaken() {
        for (int i = 0; i < 5000; ++i) {
            int queued = 0;
            ioctl(near_, FIONREAD, &queued);
            if (queued == 0) return;
            usleep(1000);
        }
        FAIL() << "the reader never took what was sent";
    }
    void hangUp() { shutdown(far_, SHUT_WR); }

private:
    int near_ = -1, far_ = -1;
    FILE *stream_ = nullptr;
    char buffer_[scip::kStreamBufSize];
};

std::string text(const scip::StampedLine &line) { return std::string(line.text, line.length); }

scip::Deadline roomy() { return scip::Deadline(5.0, "the test's read"); }

TEST(LineReader, PiecesOffsetsAndWhereEachPieceArrived) {
    SocketLine line;
    const std::string longLine = std::string(100, 'x') + "\n";
    line.send("ECHO\nSTATUS\n" + longLine);
    scip::LineReader reader(line.stream());
    struct Expected {
        std::string text;
        unsigned long long offset;
        bool complete;
    };
    const Expected pieces[] = {
        {"ECHO\n", 0, true},
        {"STATUS\n", 5, true},
        {std::string(79, 'x'), 12, false},  // the longest piece, then the rest of its line
        {std::string(21, 'x') + "\n", 91, true},
    };
    for (const Expected &want : pieces) {
        scip::StampedLine got;
        ASSERT_EQ(reader.next(got, roomy()), scip::LineReader::kLine);
        EXPECT_EQ(text(got), want.text);
        EXPECT_EQ(got.offset, want.offset);
        EXPECT_EQ(got.complete, want.complete);
        // One read brought them all: it ended past the last of them.
        EXPECT_EQ(got.arrivedUpTo, 12 + longLine.size());
        EXPECT_EQ(got.first.monotonic, got.last.monotonic);
    }
}

TEST(LineReader, APieceThatARefillCutsComesWholeWithBothReadsStamps) {
    SocketLine line;
    double secondSentAt = 0;
    std::thread farEnd([&] {
        line.send("MD00440725");
        line.waitUntilTaken();
        usleep(100 * 1000);
        secondSentAt = scip::stampNow().monotonic;
        line.send("01000\n99b\n");
    });
    scip::LineReader reader(line.stream());
    scip::StampedLine echo, status;
    ASSERT_EQ(reader.next(echo, roomy()), scip::LineReader::kLine);
    ASSERT_EQ(reader.next(status, roomy()), scip::LineReader::kLine);
    farEnd.join();
    EXPECT_EQ(text(echo), "MD0044072501000\n");
    EXPECT_TRUE(echo.complete);
    // The first read stamped the first part, the second the rest.
    EXPECT_LT(echo.first.monotonic, secondSentAt);
    EXPECT_GE(echo.last.monotonic, secondSentAt);
    EXPECT_EQ(echo.arrivedUpTo, 20u);
    EXPECT_EQ(text(status), "99b\n");
    EXPECT_EQ(status.offset, 16u);
    EXPECT_EQ(status.first.monotonic, echo.last.monotonic);
}

// What readLine() makes of the ends a read can meet: a pause or the line's
// end gives what came of the piece; the deadline gives nothing.
TEST(LineReader, ReadLineKeepsWhatCameBeforeAPauseOrTheEndAndDropsItAtTheDeadline) {
    struct Case {
        const char *what;
        bool hangUp;
        double deadlineSeconds;
        int pauseMs;
        bool gives;
        scip::LineReader::Result result;
    };
    const Case cases[] = {
        {"a pause", false, 5.0, 50, true, scip::LineReader::kSilent},
        {"the line's end", true, 5.0, 500, true, scip::LineReader::kGone},
        {"the deadline", false, 0.05, 500, false, scip::LineReader::kDeadline},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        {
            SocketLine line;
            line.send("half a li");
            if (c.hangUp) line.hangUp();
            char buf[scip::kLineBufSize];
            EXPECT_EQ(scip::readLine(line.stream(), buf, scip::Deadline(c.deadlineSeconds, "a read"), c.pauseMs),
                      c.gives);
            EXPECT_STREQ(buf, c.gives ? "half a li" : "");
        }
        {
            SocketLine line;
            line.send("half a li");
            if (c.hangUp) line.hangUp();
            scip::LineReader reader(line.stream());
            scip::StampedLine got;
            EXPECT_EQ(reader.next(got, scip::Deadline(c.deadlineSeconds, "a read"), c.pauseMs), c.result);
            EXPECT_EQ(text(got), "half a li");
            EXPECT_FALSE(got.complete);
            if (c.result == scip::LineReader::kGone) {
                EXPECT_EQ(reader.error(), 0);
            }
        }
    }
}

}  // namespace

// The port handle and the serial line: speed codes, line settings, opening,
// draining and the stream rules, against a bare pseudo-terminal.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "ConsoleCapture.h"
#include "PtyPeer.h"
#include "RawLine.h"
#include "TempDir.h"
#include "scip.h"
#include "scipIo.h"

using testsupport::ConsoleCapture;
using testsupport::PtyPeer;

namespace {

TEST(Bitrate, MapsEveryKnownRateAndNothingElse) {
    ASSERT_EQ(testsupport::bitRates().size(), 8u);
    for (const testsupport::BitRate &rate : testsupport::bitRates())
        EXPECT_EQ(bitrate(rate.bps), rate.code) << rate.bps;
    for (int bps : {0, -19200, 1200, 4800, 19201, 921600, 1000000}) EXPECT_EQ(bitrate(bps), 0u) << bps;
    EXPECT_EQ(bitrate(500000), 4101u);  // the Linux value, which callers may print
}

TEST(Bitrate, GetBitrateOfNonTerminalIsZero) {
    int fd = open("/dev/null", O_RDWR);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(getBitrate(fd), 0u);
    close(fd);
}

TEST(SetupPort, PutsTheLineIntoRawModeWithTheHalfSecondTimeout) {
    PtyPeer peer;
    int fd = open(peer.path().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    // Start from a cooked line with flow control on, as a fresh device has it.
    termios tio;
    tcgetattr(fd, &tio);
    tio.c_lflag |= ICANON | ECHO;
    tio.c_cflag |= CRTSCTS;
    tcsetattr(fd, TCSANOW, &tio);

    ASSERT_EQ(setupPort(fd, 115200), 0);
    tcgetattr(fd, &tio);
    EXPECT_EQ(cfgetospeed(&tio), B115200);
    EXPECT_EQ(cfgetispeed(&tio), B115200);
    EXPECT_EQ(getBitrate(fd), bitrate(115200));
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(tio.c_oflag & OPOST, 0u);
    EXPECT_EQ(tio.c_iflag & (ICRNL | IXON), 0u);
    EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(tio.c_cflag & CRTSCTS, 0u);
    EXPECT_EQ(tio.c_cc[VMIN], 0);
    EXPECT_EQ(tio.c_cc[VTIME], 5);
    close(fd);
}

TEST(SetupPort, UnknownRateIsRefusedAndTheLineLeftAlone) {
    PtyPeer peer;
    int fd = open(peer.path().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(setupPort(fd, 57600), 0);
    termios before, after;
    tcgetattr(fd, &before);
    ConsoleCapture console;
    EXPECT_EQ(setupPort(fd, 4800), 1);
    EXPECT_EQ(console.err(), "INVALID BITRATE\n");
    EXPECT_EQ(console.out(), "");
    tcgetattr(fd, &after);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(memcmp(after.c_cc, before.c_cc, sizeof before.c_cc), 0);
    EXPECT_EQ(cfgetospeed(&after), B57600);
    close(fd);
}

TEST(OpenPort, MissingPathGivesNoHandleSilentlyAndCreatesNothing) {
    testsupport::TempDir dir("rf-open-");
    const std::string path = dir.file("ttyMISSING");
    ConsoleCapture console;
    EXPECT_EQ(openPort(path.c_str(), 19200), nullptr);
    console.finish();
    EXPECT_EQ(console.out(), "");
    EXPECT_EQ(console.err(), "");
    struct stat st;
    EXPECT_NE(stat(path.c_str(), &st), 0);
}

TEST(OpenPort, RegularFileFailsInSetupAndIsLeftUntouched) {
    char path[] = "/tmp/rf-regular-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    const std::string content = "not a serial line\n";
    ASSERT_EQ(write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
    close(fd);

    ConsoleCapture console;
    EXPECT_EQ(openPort(path, 19200), nullptr);
    console.finish();
    EXPECT_EQ(console.err(), "Could not set terminal parameters : Inappropriate ioctl for device\n");
    EXPECT_EQ(console.out(), "");

    std::ifstream in(path);
    std::string after((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(after, content);
    unlink(path);
}

TEST(OpenPort, UnknownRateReportsBothLines) {
    PtyPeer peer;
    ConsoleCapture console;
    EXPECT_EQ(openPort(peer.path().c_str(), 1200), nullptr);
    EXPECT_EQ(console.err(), "INVALID BITRATE\nCould not set terminal parameters : Invalid argument\n");
}

TEST(OpenPort, FreshHandleIsUnprobedAndFlushesTheLine) {
    PtyPeer peer;
    tPort *port = openPort(peer.path().c_str(), 57600);
    ASSERT_NE(port, nullptr);
    EXPECT_NE(port->stream, nullptr);
    EXPECT_EQ(port->version, 0);
    EXPECT_EQ(port->state, STATE_UNKNOWN);
    EXPECT_EQ(getBitrate(fileno(port->stream)), bitrate(57600));
    // The flush writes a single line feed to end any partial command.
    EXPECT_EQ(peer.receive(), "\n");
    EXPECT_EQ(closePort(port), 0);
    EXPECT_EQ(peer.receive(), "\n");
}

TEST(ClosePort, NoHandleGivesOne) { EXPECT_EQ(closePort(nullptr), 1); }

// One handle on a line at a time: a second opener, of any kind, is refused
// at once without touching the line, and learns who holds it; the lock goes
// with the handle.
TEST(OpenPort, ADeviceInUseIsRefusedAtOnceAndFreedWithTheHandle) {
    PtyPeer peer;
    tPort *first = openPort(peer.path().c_str(), 115200);
    ASSERT_NE(first, nullptr);
    peer.receive(50);
    const std::vector<std::function<tPort *()>> openers = {
        [&] { return openPort(peer.path().c_str(), 19200); },
        [&] { return scipConnect2(peer.path().c_str()); },
        [&] { return scipConnectFast(peer.path().c_str(), 19200, 2); },
    };
    for (const auto &open : openers) {
        ConsoleCapture console;
        const auto start = std::chrono::steady_clock::now();
        errno = 0;
        tPort *second = open();
        const int openErrno = errno;
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        console.finish();
        EXPECT_EQ(second, nullptr);
        EXPECT_EQ(openErrno, EBUSY);
        // A generous bound, far below a detection's waits on a silent line
        // (about 12 s): what the line heard is checked below.
        EXPECT_LT(took, 5.0) << "the refusal waited on the line";
        EXPECT_EQ(console.err(), "");
        if (second != nullptr) scipCloseFast(second);
    }
    EXPECT_EQ(peer.receive(50), "") << "a refused opener wrote to the line";
    EXPECT_EQ(getBitrate(fileno(first->stream)), bitrate(115200)) << "a refused opener set the line";
    EXPECT_EQ(scipLockHolder(peer.path().c_str()), static_cast<long>(getpid()));
    EXPECT_EQ(scipCloseFast(first), 0);
    EXPECT_EQ(scipLockHolder(peer.path().c_str()), 0);
    tPort *again = openPort(peer.path().c_str(), 19200);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(closePort(again), 0);
}

// A line that is no terminal never becomes a handle, so it takes no lock:
// a second program opening the same file at that moment (/dev/null is every
// program's) must learn that it is no terminal, not that it is busy.
TEST(OpenPort, ANonTerminalHeldByAnotherIsRefusedAsNoTerminal) {
    testsupport::TempDir dir("rf-open-");
    const std::string file = dir.file("not-a-line");
    std::ofstream(file) << "x";
    int holder = open(file.c_str(), O_RDWR);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
    ConsoleCapture console;
    errno = 0;
    tPort *port = openPort(file.c_str(), 19200);
    const int openErrno = errno;
    console.finish();
    EXPECT_EQ(port, nullptr);
    EXPECT_NE(openErrno, EBUSY);
    EXPECT_EQ(scipLastFailure(nullptr).kind, SCIP_FAILURE_DEVICE);
    EXPECT_NE(console.err().find("Could not set terminal parameters"), std::string::npos) << console.err();
    if (port != nullptr) scipCloseFast(port);
    close(holder);
}

// A port opened on the peer's line, with the opening flush already over.
class OpenLine : public ::testing::Test {
protected:
    void SetUp() override {
        port = openPort(peer.path().c_str(), 19200);
        ASSERT_NE(port, nullptr);
        peer.receive(50);
    }
    void TearDown() override {
        if (port != nullptr) closePort(port);
    }
    // Sends bytes after a delay, from another thread, so that they arrive
    // while the library is already waiting on the line.
    void sendLater(const std::string &bytes, int delayMs) {
        sender = std::thread([this, bytes, delayMs] {
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
            peer.send(bytes);
        });
    }
    void joinSender() {
        if (sender.joinable()) sender.join();
    }
    PtyPeer peer;
    tPort *port = nullptr;
    std::thread sender;
};

TEST_F(OpenLine, DrainReportsEachLineAndDropsEmptyOnes) {
    sendLater("abc\n\n", 200);
    ConsoleCapture console;
    auto start = std::chrono::steady_clock::now();
    skipReceiveBuf(port->stream);
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    joinSender();
    console.finish();
    EXPECT_EQ(console.out(), "skipping receive buffer : abc\n\n");
    EXPECT_EQ(console.err(), "");
    EXPECT_GE(took, 0.5);  // its last read has to meet the half-second pause
}

TEST_F(OpenLine, DrainAlsoReportsLinesTheStreamHadAlreadyTaken) {
    peer.send("first\nsecond\n\nthird\n");
    char line[scip::kLineBufSize];
    ASSERT_TRUE(scip::readLine(port->stream, line));
    ASSERT_STREQ(line, "first\n");
    ConsoleCapture console;
    skipReceiveBuf(port->stream);
    EXPECT_EQ(console.out(), "skipping receive buffer : second\n\nskipping receive buffer : third\n\n");
}

TEST_F(OpenLine, DrainGivesUpOnASensorThatNeverFallsSilent) {
    std::atomic<bool> streaming{true};
    std::thread chatter([&] {
        while (streaming) {
            peer.send("noise\n");
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    ConsoleCapture console;
    auto start = std::chrono::steady_clock::now();
    skipReceiveBuf(port->stream);
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    streaming = false;
    chatter.join();
    console.finish();
    EXPECT_LT(took, 30.0);  // bounded; the exact bound is the library's choice
    EXPECT_NE(console.err().find("did not fall silent"), std::string::npos) << console.err();
    EXPECT_NE(console.out().find("skipping receive buffer : noise\n"), std::string::npos);
}

TEST_F(OpenLine, LongLinesArriveInPiecesOf79) {
    const std::string longLine(99, 'x');
    peer.send(longLine + "\n");
    char line[scip::kLineBufSize];
    ASSERT_TRUE(scip::readLine(port->stream, line));
    EXPECT_EQ(std::string(line), std::string(79, 'x'));
    ASSERT_TRUE(scip::readLine(port->stream, line));
    EXPECT_EQ(std::string(line), std::string(20, 'x') + "\n");
}

TEST_F(OpenLine, PauseEndsAReadButNotTheStream) {
    EXPECT_EQ(scipReceiveResEnd(port), -1);  // half a second of silence
    peer.send("\n");
    EXPECT_EQ(scipReceiveResEnd(port), 0);  // the next line is still read
    // A line cut by a pause comes back as the piece that arrived.
    sendLater("tail\n", 700);
    peer.send("hea");
    char line[scip::kLineBufSize];
    ASSERT_TRUE(scip::readLine(port->stream, line));
    EXPECT_STREQ(line, "hea");
    ASSERT_TRUE(scip::readLine(port->stream, line));
    EXPECT_STREQ(line, "tail\n");
    joinSender();
}

TEST_F(OpenLine, WriteAfterReadLosesNoBufferedInput) {
    // The whole reply to the next command is already waiting behind a line.
    peer.send("A\nCMD\n0\n\n");
    char line[scip::kLineBufSize];
    ASSERT_TRUE(scip::readLine(port->stream, line));
    ASSERT_STREQ(line, "A\n");
    // The rest is now buffered in the stream; a command still goes out, and
    // its echo, status and end line are still read from what was buffered.
    ConsoleCapture console;
    EXPECT_EQ(scipSendCmd(port, "CMD\n", 1), 0);
    EXPECT_EQ(scipReceiveResEnd(port), 0);
    console.finish();
    EXPECT_EQ(console.out(), "status = 0\n");
    EXPECT_EQ(console.err(), "");
    EXPECT_EQ(peer.receive(), "CMD\n");
}

// Nobody reads the far end: the line takes a pty's worth of bytes and then
// no more. The write must end at its deadline, not wait for the reader.
TEST_F(OpenLine, AWriteToALineThatTakesNoMoreEndsAtItsDeadline) {
    const std::string flood(1 << 20, 'x');
    const scip::Deadline deadline(1.0, "a flood");
    errno = 0;
    EXPECT_FALSE(scip::writeAll(port->stream, flood.data(), flood.size(), deadline));
    EXPECT_EQ(errno, ETIMEDOUT);
    EXPECT_TRUE(deadline.passed());
}

// A caller set the line to wait less than the library's pause for each
// read: a reply that comes after a few of those shorter waits still belongs
// to the read, and silence still ends it.
TEST_F(OpenLine, AReadWaitsOutItsWholePauseOnALineSetToShorterWaits) {
    termios tio;
    ASSERT_EQ(tcgetattr(fileno(port->stream), &tio), 0);
    tio.c_cc[VTIME] = 1;
    ASSERT_EQ(tcsetattr(fileno(port->stream), TCSANOW, &tio), 0);
    sendLater("late\n", 300);
    char line[scip::kLineBufSize];
    ASSERT_TRUE(scip::readLine(port->stream, line));
    EXPECT_STREQ(line, "late\n");
    joinSender();
    EXPECT_FALSE(scip::readLine(port->stream, line));
}

// A handle released behind the library's back leaves its address free for
// the next one; the next handle must be its own, reading and writing its
// own line.
TEST(OpenPort, AHandleReleasedWithoutClosePortDoesNotMisleadTheNextOne) {
    PtyPeer first, second;
    tPort *abandoned = openPort(first.path().c_str(), 19200);
    ASSERT_NE(abandoned, nullptr);
    fclose(abandoned->stream);
    free(abandoned);
    ConsoleCapture console;
    tPort *port = openPort(second.path().c_str(), 19200);
    ASSERT_NE(port, nullptr);
    second.receive(50);
    second.send("CMD\n0\n\n");
    EXPECT_EQ(scipSendCmd(port, "CMD\n", 1), 0);
    EXPECT_EQ(second.receive(), "CMD\n");
    EXPECT_EQ(first.receive(50), "\n");  // only the opening flush of the first handle
    closePort(port);
}

}  // namespace

// The rate behind a handle's deadlines: remembered for a handle that
// openPort() made, read from the line for any other, and in both cases the
// rate the line runs at after every change the library makes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <unistd.h>

#include "ConsoleCapture.h"
#include "PtyPeer.h"
#include "RawLine.h"
#include "SimLink.h"
#include "scip.h"
#include "scipCommand.h"
#include "scipPort.h"

using testsupport::PtyPeer;

namespace {

// A reply long enough that the rate makes most of its deadline.
constexpr scip::ReplySize kReply = {3000, 0};

// The deadline a call on the handle gets, beside the one the line's present
// settings give.
void expectDeadlineAtLineRate(tPort *port, int bps) {
    EXPECT_EQ(scip::portBitsPerSecond(port), bps);
    EXPECT_DOUBLE_EQ(scip::replyDeadline(port, "GD0000076801\n", kReply).budgetSeconds(),
                     scip::Deadline::forReply(port->stream, kReply, "the line").budgetSeconds());
}

void setRawRate(int fd, int bps) {
    testsupport::LineSetup setup;
    setup.bps = bps;
    setup.nonBlocking = true;
    setup.readTimeoutTenths = 5;
    testsupport::setRawLine(fd, setup);
}

struct RateChange {
    const char *name;
    std::function<void(int fd)> change;
    int bps;
};

TEST(PortRate, AnOpenedHandleFollowsEveryChangeTheLibraryMakes) {
    PtyPeer peer;
    tPort *port = openPort(peer.path().c_str(), 115200);
    ASSERT_NE(port, nullptr);
    const RateChange changes[] = {
        {"as opened", [](int) {}, 115200},
        {"setupPort", [](int fd) { ASSERT_EQ(setupPort(fd, 19200), 0); }, 19200},
        {"setupPort again", [](int fd) { ASSERT_EQ(setupPort(fd, 57600), 0); }, 57600},
        {"a refused rate", [](int fd) { EXPECT_EQ(setupPort(fd, 4800), 1); }, 57600},
        {"setupPort on another line",
         [&](int) {
             PtyPeer other;
             const int fd = open(other.path().c_str(), O_RDWR | O_NOCTTY);
             ASSERT_GE(fd, 0);
             EXPECT_EQ(setupPort(fd, 9600), 0);
             close(fd);
         },
         57600},
    };
    for (const RateChange &c : changes) {
        SCOPED_TRACE(c.name);
        testsupport::ConsoleCapture quiet;
        c.change(fileno(port->stream));
        expectDeadlineAtLineRate(port, c.bps);
    }
    testsupport::ConsoleCapture quiet;
    closePort(port);
}

TEST(PortRate, AHandleTheCallerMadeIsReadFromItsLineEveryTime) {
    PtyPeer peer;
    const int fd = open(peer.path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    tPort own{};
    own.stream = fdopen(fd, "r+");
    ASSERT_NE(own.stream, nullptr);
    // Changed behind the library's back: only the line itself can tell.
    for (int bps : {19200, 115200, 9600}) {
        SCOPED_TRACE(bps);
        setRawRate(fd, bps);
        expectDeadlineAtLineRate(&own, bps);
    }
    fclose(own.stream);
}

TEST(PortRate, AnOpenedHandleWhoseStreamWasReplacedIsReadFromItsLine) {
    PtyPeer peer;
    tPort *port = openPort(peer.path().c_str(), 115200);
    ASSERT_NE(port, nullptr);
    expectDeadlineAtLineRate(port, 115200);
    FILE *opened = port->stream;
    const int fd = open(peer.path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    port->stream = fdopen(fd, "r+");
    ASSERT_NE(port->stream, nullptr);
    setRawRate(fd, 9600);
    expectDeadlineAtLineRate(port, 9600);
    fclose(port->stream);
    port->stream = opened;
    testsupport::ConsoleCapture quiet;
    closePort(port);
}

TEST(PortRate, ABitRateChangeMovesTheDeadlines) {
    testlink::SimLink link;
    ASSERT_NE(link.port, nullptr);
    expectDeadlineAtLineRate(link.port, 19200);
    testsupport::ConsoleCapture quiet;
    ASSERT_EQ(scip2SetComSpeed(link.port, 115200), 0);
    expectDeadlineAtLineRate(link.port, 115200);
}

}  // namespace

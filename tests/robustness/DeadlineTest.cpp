// Sensors that never finish: a reply that keeps coming, fast or a byte at a
// time, a flood on a line being connected, a device that ignores the line's
// read time-out. Every call ends by its deadline, says so in one line, and
// drains; a drain ends by its own bound.
#include "CallCost.h"
#include "ChildProcess.h"
#include "ConsoleCapture.h"
#include "EndlessSender.h"
#include "PtyPeer.h"
#include "SimSensor.h"
#include "scip.h"
#include "scipIo.h"
#include "scipWire.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <ostream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

using robust::EndlessScript;
using robust::EndlessSender;
using robust::kHangBoundSeconds;
using testsupport::ConsoleCapture;
using testsupport::PtyPeer;

namespace {

constexpr int kRate = 115200;
// A scan of a few data lines: a reply's deadline allows a pause before each
// of its lines, so a short reply keeps the endless cases short.
constexpr int kFirst = 0, kLast = 100;

std::string sealed(const std::string &text) { return text + sim::checkChar(text) + "\n"; }

// A data line of 64 characters, its check character fitting.
const std::string kDataLine = sealed(std::string(64, '0'));

std::string scanHead(const std::string &cmd) { return cmd + "00P\n" + sealed("0000"); }
std::string reportHead(const std::string &cmd) { return cmd + "00P\n"; }
std::string measureHead(const std::string &cmd) {
    return cmd + "00P\n\n" + cmd.substr(0, 13) + "02\n99b\n" + sealed("0000");
}

struct EndlessCase {
    const char *name;
    EndlessScript script;
    std::function<bool(tPort *)> callFails;
};

std::ostream &operator<<(std::ostream &os, const EndlessCase &c) { return os << c.name; }

bool scanFails(tPort *port) {
    int count = 0;
    int *scan = scip2GetScan(port, kFirst, kLast, 1, ENC_3CHAR, &count);
    free(scan);
    return scan == nullptr;
}

bool measurementFails(tPort *port) {
    int count = 0;
    int **scans = scip2MeasureScan(port, kFirst, kLast, 1, 0, 2, ENC_3CHAR, &count);
    scip2FreeScan(scans, 2);
    return scans == nullptr;
}

bool reportFails(tPort *port) { return scip2ShowParameter(port) != 0; }

// Wall seconds a call took; its console output goes to the caller's capture.
template <typename Call>
double secondsOf(Call &&call) {
    const double start = robust::clockSeconds(CLOCK_MONOTONIC);
    call();
    return robust::clockSeconds(CLOCK_MONOTONIC) - start;
}

class EndlessReply : public ::testing::TestWithParam<EndlessCase> {};

}  // namespace

TEST_P(EndlessReply, TheCallEndsByItsDeadlineSaysSoAndStopsTheSensor) {
    const EndlessCase &c = GetParam();
    PtyPeer peer;
    tPort *port = openPort(peer.path().c_str(), kRate);
    ASSERT_NE(port, nullptr);
    port->version = 2;
    port->state = STATE_LASER_ON;
    bool failed = false;
    std::string err;
    double took = 0;
    {
        EndlessSender sender(peer, c.script);
        ConsoleCapture console;
        took = secondsOf([&] { failed = c.callFails(port); });
        console.finish();
        err = console.err();
        // The drain met a sensor that did not fall silent and stopped it.
        EXPECT_TRUE(sender.stopSeen());
    }
    EXPECT_LT(took, kHangBoundSeconds) << "the call outlived its deadline";
    EXPECT_TRUE(failed);
    EXPECT_NE(err.find("NO COMPLETE REPLY :\t"), std::string::npos) << err.substr(0, 3000);
    EXPECT_NE(err.find(" did not end within "), std::string::npos) << err;
    EXPECT_EQ(port->state, STATE_LASER_OFF);
    ConsoleCapture quiet;
    closePort(port);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, EndlessReply,
    ::testing::Values(
        EndlessCase{"scan data lines without end", {scanHead, kDataLine, 0, 2, true}, scanFails},
        EndlessCase{"scan data lines at a byte every 400 ms", {scanHead, kDataLine, 1, 400, true}, scanFails},
        EndlessCase{"measurement block without end", {measureHead, kDataLine, 0, 2, true}, measurementFails},
        EndlessCase{"report lines without end", {reportHead, "DMAX:60000;\\\n", 0, 2, true}, reportFails},
        EndlessCase{"report lines at a byte every 400 ms", {reportHead, "DMAX:60000;\\\n", 1, 400, true}, reportFails},
        EndlessCase{"a report line without line feed", {reportHead, "x", 64, 2, true}, reportFails}),
    [](const ::testing::TestParamInfo<EndlessCase> &info) { return std::to_string(info.index); });

// Connecting to a line that floods from the start, with line feeds or
// without, ends (and connects to nothing).
class FloodedLine : public ::testing::TestWithParam<const char *> {};

TEST_P(FloodedLine, ConnectingEnds) {
    PtyPeer peer;
    EndlessSender sender(peer, {nullptr, GetParam(), 0, 2, false});
    tPort *port = nullptr;
    std::string err;
    double took = 0;
    {
        ConsoleCapture console;
        took = secondsOf([&] { port = scipConnect2(peer.path().c_str()); });
        console.finish();
        err = console.err();
    }
    EXPECT_LT(took, kHangBoundSeconds) << "connecting never ended";
    EXPECT_EQ(port, nullptr);
    EXPECT_NE(err.find("the line does not fall silent"), std::string::npos) << err.substr(0, 2000);
    if (port != nullptr) closePort(port);
}

INSTANTIATE_TEST_SUITE_P(Floods, FloodedLine, ::testing::Values("noise noise noise\n", "noise without end "));

TEST(DrainBound, AnEchoThatNeverEndsIsCutInsideItsPiece) {
    // A byte every 100 ms: a read of one 79-character piece would take 7.9 s
    // alone, so only a bound checked inside the piece keeps the drain to
    // its budget (twice: before and after "QT").
    PtyPeer peer;
    tPort *port = openPort(peer.path().c_str(), kRate);
    ASSERT_NE(port, nullptr);
    const double budget =
        scip::Deadline::forReply(port->stream, scip::kDrainBound, "the drain").budgetSeconds();
    double took = 0;
    std::string err;
    {
        EndlessSender sender(peer, {nullptr, "GD0000076801", 1, 100, false});
        ConsoleCapture console;
        took = secondsOf([&] { skipReceiveBuf(port->stream); });
        console.finish();
        err = console.err();
    }
    EXPECT_LT(took, 2 * budget + 2.0) << "the drain outlived its bound";
    EXPECT_NE(err.find("giving up"), std::string::npos) << err;
    ConsoleCapture quiet;
    closePort(port);
}

TEST(DeviceIgnoringVtime, APtyMasterNeitherHangsOpeningNorConnecting) {
    // A pty master answers no read with VTIME's pause: it blocks until data
    // come. Run in a child, so that a hang is seen and ended.
    testsupport::ChildOptions quiet;
    quiet.out = testsupport::Sink::discard;
    quiet.err = testsupport::Sink::discard;
    testsupport::ChildProcess child(
        [] {
            tPort *opened = openPort("/dev/ptmx", 19200);
            if (opened == nullptr) return 2;
            closePort(opened);
            return scipConnect2("/dev/ptmx") == nullptr ? 0 : 3;
        },
        quiet);
    const testsupport::ExitStatus end =
        child.finish(std::chrono::milliseconds(static_cast<long long>(kHangBoundSeconds * 1000)));
    ASSERT_FALSE(end.overran) << "opening or connecting to /dev/ptmx hung";
    EXPECT_EQ(end.code, 0) << end << "; 2: openPort failed, 3: something answered on a bare master";
}

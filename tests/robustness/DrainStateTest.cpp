// The handle's state after a call whose failure drained the line, as scip.h
// gives it: unchanged (or, for a measurement, still measuring) where the
// line fell silent; STATE_LASER_OFF where the drain met a streaming SCIP2
// sensor and stopped it; unchanged on a SCIP1 handle, whose drain never
// sends a stop. The sensor is a script on a bare pty.
#include "ConsoleCapture.h"
#include "PtyPeer.h"
#include "ScriptedHandle.h"
#include "ScriptedPeer.h"
#include "scip.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <ostream>
#include <string>

using testsupport::ConsoleCapture;
using testsupport::Piece;
using testsupport::PtyPeer;
using testsupport::Reply;
using testsupport::ScriptedPeer;
using testsupport::sealed;

namespace {

// The drain's bound at the scripted line's rate is 1.6 s.
constexpr int kFloodMs = 6000;

// One block of an endless measurement of step 0, again and again.
const Piece kBlocks = {0, "MD0000000001000\n99b\n" + sealed("0000") + sealed("000") + "\n", kFloodMs};
// Lines that are no measurement blocks, for longer than a drain's bound.
const Piece kTalk = {0, "noise\n", 2500};

struct DrainCase {
    const char *name;
    int version, state;  // the handle before the call
    std::string cmd;     // the line the script answers
    Reply reply;
    std::function<int(tPort *)> call;  // its result, as a number
    int result;
    int stateAfter;
    bool stopSent;
};

std::ostream &operator<<(std::ostream &os, const DrainCase &c) { return os << c.name; }

int sendBm(tPort *port) { return scipSendCmd(port, "BM\n", 2); }
int sendL1(tPort *port) { return scipSendCmd(port, "L1\n", 1); }
int scan2(tPort *port) {
    int count = 0;
    int *scan = scip2GetScan(port, 0, 0, 1, ENC_3CHAR, &count);
    free(scan);
    return scan != nullptr ? 0 : -1;
}
int scan1(tPort *port) {
    int count = 0;
    int *scan = scip1GetScan(port, 0, 0, 1, &count);
    scip1FreeScan(scan);
    return scan != nullptr ? 0 : -1;
}
int measure(tPort *port) {
    int count = 0;
    int **scans = scip2MeasureScan(port, 0, 0, 1, 0, 1, ENC_3CHAR, &count);
    scip2FreeScan(scans, 1);
    return scans != nullptr ? 0 : -1;
}

const std::string kMeasureReply = "MD0000000001001\n00P\n\n";
const std::string kBlockHead = "MD0000000001000\n99b\n" + sealed("0000");

const DrainCase kCases[] = {
    {"scipSendCmd: a wrong echo, then blocks", 2, STATE_LASER_ON, "BM\n", {{0, "XX\n"}, kBlocks}, sendBm, -1,
     STATE_LASER_OFF, true},
    {"scipSendCmd: a wrong echo, then quiet", 2, STATE_LASER_ON, "BM\n", {{0, "XX\n00P\n\n"}}, sendBm, -1,
     STATE_LASER_ON, false},
    {"scipSendCmd on SCIP1: a wrong echo, then talk", 1, STATE_LASER_ON, "L1\n", {{0, "XX\n"}, kTalk}, sendL1, -1,
     STATE_LASER_ON, false},
    {"scip2GetScan: a wrong check character, then blocks", 2, STATE_LASER_ON, "GD0000000001\n",
     {{0, "GD0000000001\n00P\n" + sealed("0000") + "000X\n"}, kBlocks}, scan2, -1, STATE_LASER_OFF, true},
    {"scip2GetScan: a failure status, then quiet", 2, STATE_LASER_ON, "GD0000000001\n",
     {{0, "GD0000000001\n02R\n\n"}}, scan2, -1, STATE_LASER_ON, false},
    {"scip1GetScan: a wrong echo, then talk", 1, STATE_LASER_ON, "G00000001\n", {{0, "G00000000\n"}, kTalk}, scan1,
     -1, STATE_LASER_ON, false},
    {"scip2MeasureScan: a block cut short, then quiet", 2, STATE_LASER_ON, "MD0000000001001\n",
     {{0, kMeasureReply + kBlockHead}}, measure, -1, STATE_MEASURING, false},
    {"scip2MeasureScan: a broken block, then blocks", 2, STATE_LASER_ON, "MD0000000001001\n",
     {{0, kMeasureReply + kBlockHead + "000X\n"}, kBlocks}, measure, -1, STATE_LASER_OFF, true},
    {"scipTryComm: a wrong echo, then blocks", 0, STATE_UNKNOWN, "VV\n", {{0, "VX\n"}, kBlocks}, scipTryComm, -1,
     STATE_LASER_OFF, true},
    {"scipTryComm: no answer", 0, STATE_UNKNOWN, "VV\n", {}, scipTryComm, -1, STATE_UNKNOWN, false},
};

class DrainState : public ::testing::TestWithParam<DrainCase> {};

}  // namespace

TEST_P(DrainState, IsWhatTheHeaderSays) {
    const DrainCase &c = GetParam();
    PtyPeer pty;
    ScriptedPeer sensor(pty);
    sensor.on(c.cmd, c.reply);
    tPort *port = robust::openQuietly(pty);
    ASSERT_NE(port, nullptr);
    port->version = c.version;
    port->state = c.state;
    int result = 0;
    const std::string err = robust::errOf([&] { result = c.call(port); });
    EXPECT_EQ(result, c.result) << err;
    EXPECT_EQ(port->state, c.stateAfter) << err;
    EXPECT_EQ(port->version, c.version);
    EXPECT_EQ(sensor.stopSeen(), c.stopSent) << err;
    ConsoleCapture quiet;
    closePort(port);
}

INSTANTIATE_TEST_SUITE_P(Calls, DrainState, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<DrainCase> &info) { return std::to_string(info.index); });

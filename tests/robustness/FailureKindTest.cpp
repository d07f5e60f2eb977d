// scipLastFailure(): each kind from the fault that causes it, with the line
// that the library printed for it, on a scripted sensor at the far end of a
// bare pty; and the record belongs to its handle and its call.
#include "ConsoleCapture.h"
#include "PtyPeer.h"
#include "ScriptedHandle.h"
#include "ScriptedPeer.h"
#include "scip.h"

#include <gtest/gtest.h>

#include <cerrno>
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

// One row: what the sensor answers, the call that has to fail, and the record it must leave. The
// test body sets SCIP2 and the laser on before the call, so a row that needs another state sets it
// inside its own call.
struct KindCase {
    const char *name;
    std::string cmd;  // the line the script answers ("" for none)
    Reply reply;
    std::function<void(tPort *)> call;  // fails, on a SCIP2 handle with the laser on
    int kind;
    // The number read from the reply's status characters: "02R" gives 2, "0A" gives -2, and a row
    // that fails for another reason expects 0.
    int status;
    const char *lineStart;  // what the recorded line begins with ("" for a line of its own: none)
};

// gtest prints a failing row through this, found because it stands in the type's own namespace;
// without it the parameter shows as raw bytes.
std::ostream &operator<<(std::ostream &os, const KindCase &c) { return os << c.name; }

void sendBm(tPort *port) { scipSendCmd(port, "BM\n", 2); }
// The end line is read only after a good echo and status: a second call after a failed one would
// replace the record under test.
void bmToTheEnd(tPort *port) {
    if (scipSendCmd(port, "BM\n", 2) == 0) scipReceiveResEnd(port);
}
// Ten steps at three characters each: the command is GD0000000901 and a whole reply carries 30
// data characters.
void scan(tPort *port) {
    int count = 0;
    free(scip2GetScan(port, 0, 9, 1, ENC_3CHAR, &count));
}

// Echo, good status and sealed time stamp, to which the rows add their data lines. It must stay
// above kCases, since objects in one file are initialised from top to bottom.
const std::string kScanHead = "GD0000000901\n00P\n" + sealed("0000");

// The first rows break the reply at its echo, status, end line or data; the last ones are refused
// by the library itself, so they script no answer. Where the data is wrong, only one thing is: 30
// zeros with a wrong check character fail the check, while 27 zeros, properly sealed, pass it but
// hold 9 values where 10 were asked for.
const KindCase kCases[] = {
    {"no echo", "BM\n", {}, sendBm, SCIP_FAILURE_NO_REPLY, 0, "NO ECHO BACK"},
    {"no status", "BM\n", {{0, "BM\n"}}, sendBm, SCIP_FAILURE_LINE_LOST, 0, "NO STATUS"},
    {"no end line", "BM\n", {{0, "BM\n00P\n"}}, bmToTheEnd, SCIP_FAILURE_LINE_LOST, 0, ""},
    {"wrong echo", "BM\n", {{0, "BX\n00P\n\n"}}, sendBm, SCIP_FAILURE_BAD_ECHO, 0, "INVALID ECHO BACK :\tExp = BM"},
    {"failure status", "BM\n", {{0, "BM\n02R\n\n"}}, sendBm, SCIP_FAILURE_BAD_STATUS, 2, "STATUS CHECK FAILED : 02R"},
    {"failure status without a number", "BM\n", {{0, "BM\n0A\n\n"}}, sendBm, SCIP_FAILURE_BAD_STATUS, -2,
     "STATUS CHECK FAILED : 0A"},
    {"another line for the end line", "BM\n", {{0, "BM\n00P\nxx\n\n"}}, bmToTheEnd, SCIP_FAILURE_BAD_REPLY, 0,
     "This response is not the end code"},
    {"a wrong check character", "GD0000000901\n", {{0, kScanHead + "000000000000000000000000000000X\n\n"}}, scan,
     SCIP_FAILURE_BAD_CHECK, 0, "INVALID CHECK CHARACTER : 0000"},
    {"a value short", "GD0000000901\n", {{0, kScanHead + sealed(std::string(27, '0')) + "\n"}}, scan,
     SCIP_FAILURE_BAD_REPLY, 0, ""},
    {"data lines without end", "GD0000000901\n", {{0, kScanHead}, {0, sealed(std::string(30, '0')), 8000}}, scan,
     SCIP_FAILURE_DEADLINE, 0, "NO COMPLETE REPLY :\tGD0000000901 did not end within"},
    {"arguments out of range", "", {},
     [](tPort *port) {
         int count = 0;
         // scan() has a fixed range, so this row makes its own call, with the first step beyond
         // the last.
         free(scip2GetScan(port, 9, 0, 1, ENC_3CHAR, &count));
     },
     SCIP_FAILURE_REFUSED, 0, "Invalid scan arguments: first 9, last 0"},
    {"a command of the other protocol", "", {}, [](tPort *port) { scipSendCmd(port, "L1\n", 1); },
     SCIP_FAILURE_REFUSED, 0, "INVALID VERSION SCIP COMMAND"},
    {"a motor speed out of range", "", {}, [](tPort *port) { scip2SetScanSpeed(port, 11); }, SCIP_FAILURE_REFUSED, 0,
     ""},
    {"the laser off", "", {},
     [](tPort *port) {
         // Set here because the test body has just turned the laser on.
         port->state = STATE_LASER_OFF;
         scan(port);
     },
     SCIP_FAILURE_REFUSED, 0, "Can not get a scan (Laser OFF"},
};

class FailureKind : public ::testing::TestWithParam<KindCase> {};

}  // namespace

TEST_P(FailureKind, ComesFromItsFault) {
    const KindCase &c = GetParam();
    PtyPeer pty;
    ScriptedPeer sensor(pty, false);
    if (!c.cmd.empty()) sensor.on(c.cmd, c.reply);
    ConsoleCapture console;
    tPort *port = openPort(pty.path().c_str(), robust::kScriptedRate);
    ASSERT_NE(port, nullptr);
    // Set by hand, not through exchanges with the sensor, since the script knows only the row's
    // own command.
    port->version = 2;
    port->state = STATE_LASER_ON;
    c.call(port);
    // A copy taken straight after the call, before closePort() or another library call can change
    // the record.
    const scipFailure failure = scipLastFailure(port);
    EXPECT_EQ(failure.kind, c.kind) << failure.line;
    EXPECT_EQ(failure.status, c.status);
    const std::string line = failure.line;
    // Needs its own branch: an empty prefix matches every line, so the comparison below would pass
    // whatever was recorded.
    if (*c.lineStart == '\0') {
        EXPECT_EQ(line, "");
    } else {
        // Only the start is compared, because a line may go on with details, as "did not end
        // within" goes on with the limit.
        EXPECT_EQ(line.compare(0, strlen(c.lineStart), c.lineStart), 0) << line;
        EXPECT_EQ(line.find('\n'), std::string::npos) << "the line keeps its line feed";
        // The capture has to be finished before its text is read.
        console.finish();
        EXPECT_NE(console.err().find(line), std::string::npos) << "the line was not printed: " << console.err();
    }
    closePort(port);
}

// Test names may hold only letters, digits and underscores, which the row names do not keep to, so
// the index serves: 3 is "wrong echo".
INSTANTIATE_TEST_SUITE_P(Faults, FailureKind, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<KindCase> &info) { return std::to_string(info.index); });

// The kinds of calls that give no handle, read with a null one.
TEST(FailureKindWithoutHandle, TheDeviceMissingBusyOrSilent) {
    ConsoleCapture console;
    EXPECT_EQ(openPort("/nonexistent/ttyRF0", 19200), nullptr);
    EXPECT_EQ(scipLastFailure(nullptr).kind, SCIP_FAILURE_DEVICE);

    PtyPeer pty;
    // Kept open so that the second opening of the same line finds it taken.
    tPort *holder = openPort(pty.path().c_str(), robust::kScriptedRate);
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(scipConnectFast(pty.path().c_str(), robust::kScriptedRate, 2), nullptr);
    EXPECT_EQ(scipLastFailure(nullptr).kind, SCIP_FAILURE_DEVICE_BUSY);
    // Checked after scipLastFailure(), which therefore has to leave errno as the failed connect
    // set it.
    EXPECT_EQ(errno, EBUSY);
    // Has to come before the next connect, which would otherwise meet a busy device again instead
    // of a silent one.
    closePort(holder);

    // Nothing answers at any rate (the scripted sensor stays silent).
    EXPECT_EQ(scipConnect(pty.path().c_str()), nullptr);
    EXPECT_EQ(scipLastFailure(nullptr).kind, SCIP_FAILURE_NO_SENSOR);
    EXPECT_EQ(scipLastFailure(nullptr).line[0], '\0');
}

TEST(FailureKindWithoutHandle, ADrainOfALineThatNeverFallsSilent) {
    PtyPeer pty;
    ScriptedPeer sensor(pty, false);
    // The noise begins when a bare line feed reaches the sensor. The test writes none itself, so
    // it has to come from the library.
    sensor.on("\n", {{0, "noise\n", 8000}});
    ConsoleCapture console;
    tPort *port = openPort(pty.path().c_str(), robust::kScriptedRate);
    ASSERT_NE(port, nullptr);
    skipReceiveBuf(port->stream);
    // skipReceiveBuf() is given a stream and no handle, so its record is read with a null one.
    const scipFailure failure = scipLastFailure(nullptr);
    EXPECT_EQ(failure.kind, SCIP_FAILURE_ENDLESS);
    EXPECT_STREQ(failure.line, "skipReceiveBuf: the sensor keeps sending; draining once more without a stop");
    closePort(port);
}

// A record is the last call's, on its handle: a call that succeeds clears
// it, and another handle's call neither sees nor touches it.
TEST(FailureRecord, BelongsToTheLastCallOnItsHandle) {
    PtyPeer first, second;
    ScriptedPeer sensor(first, false);
    // Two answers to the same command, used in turn: silence for the first BM, a whole reply for
    // the second.
    sensor.on("BM\n", {});
    sensor.on("BM\n", {{0, "BM\n00P\n\n"}});
    ConsoleCapture console;
    tPort *a = openPort(first.path().c_str(), robust::kScriptedRate);
    tPort *b = openPort(second.path().c_str(), robust::kScriptedRate);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    a->version = b->version = 2;
    EXPECT_EQ(scipSendCmd(a, "BM\n", 2), -1);
    EXPECT_EQ(scipLastFailure(a).kind, SCIP_FAILURE_NO_REPLY);
    // The failure on a shows neither on b nor in the record kept for calls without a handle.
    EXPECT_EQ(scipLastFailure(b).kind, SCIP_FAILURE_NONE);
    EXPECT_EQ(scipLastFailure(nullptr).kind, SCIP_FAILURE_NONE);
    // Sends BM again and so takes the second answer; its success wipes the earlier failure.
    EXPECT_EQ(scip2StartStoringScan(a), 0);
    EXPECT_EQ(scipLastFailure(a).kind, SCIP_FAILURE_NONE);
    closePort(a);
    closePort(b);
}

// A sensor that pauses before every line of its reply for a little less than
// the half second after which a read gives up. Every read lets such a reply
// through, so the call's deadline must too, and judge it the same whether
// openPort() made the handle or the caller did.
#include "ConsoleCapture.h"
#include "PtyPeer.h"
#include "ScriptedHandle.h"
#include "ScriptedPeer.h"
#include "scip.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

using testsupport::ConsoleCapture;
using testsupport::PtyPeer;
using testsupport::Reply;
using testsupport::ScriptedPeer;
using testsupport::sealed;

namespace {

constexpr int kPauseMs = 450;

// Each line of a reply after its own pause.
Reply paused(const std::vector<std::string> &lines) {
    Reply reply;
    for (const std::string &line : lines) reply.push_back({kPauseMs, line});
    return reply;
}

struct PausedCase {
    const char *name;
    const char *cmd;
    std::vector<std::string> reply;
    int state;                        // the handle's state before the call
    std::function<bool(tPort *)> ok;  // runs the call: true when it succeeded
};

std::vector<PausedCase> pausedCases() {
    return {
        {"BM, three lines", "BM\n", {"BM\n", "00P\n", "\n"}, STATE_LASER_OFF,
         [](tPort *port) { return scip2StartStoringScan(port) == 0 && port->state == STATE_LASER_ON; }},
        {"a scan of 40 values, six lines", "GD0000003901\n",
         {"GD0000003901\n", "00P\n", sealed("0000"), sealed(std::string(64, '1')), sealed(std::string(56, '1')), "\n"},
         STATE_LASER_ON,
         [](tPort *port) {
             int count = 0;
             int *scan = scip2GetScan(port, 0, 39, 1, ENC_3CHAR, &count);
             const bool fits = scan != nullptr && count == 40 && scan[0] == (1 << 12) + (1 << 6) + 1;
             free(scan);
             return fits;
         }},
        {"a version report, eight lines", "VV\n",
         {"VV\n", "00P\n", "VEND:x;D\n", "PROD:y;H\n", "FIRM:1;e\n", "PROT:2;g\n", "SERI:3;e\n", "\n"},
         STATE_LASER_OFF, [](tPort *port) { return scip2ShowVersion(port) == 0; }},
    };
}

enum class Maker {
    openPort,
    caller
};

struct PausedParam {
    size_t index;
    Maker maker;
};

class PausedReply : public ::testing::TestWithParam<PausedParam> {};

}  // namespace

TEST_P(PausedReply, IsTakenWhole) {
    const PausedCase c = pausedCases()[GetParam().index];
    PtyPeer pty;
    ScriptedPeer sensor(pty);
    sensor.on(c.cmd, paused(c.reply));
    tPort *port = nullptr;
    tPort own{};
    if (GetParam().maker == Maker::openPort) {
        port = robust::openQuietly(pty);
    } else {
        own.stream = fopen(pty.path().c_str(), "r+");
        ASSERT_NE(own.stream, nullptr);
        ASSERT_EQ(setupPort(fileno(own.stream), robust::kScriptedRate), 0);
        port = &own;
    }
    ASSERT_NE(port, nullptr);
    port->version = 2;
    port->state = c.state;
    bool ok = false;
    const std::string err = robust::errOf([&] { ok = c.ok(port); });
    EXPECT_TRUE(ok) << c.name << ": " << err;
    EXPECT_EQ(err, "");
    ConsoleCapture quiet;
    if (port == &own)
        fclose(own.stream);
    else
        closePort(port);
}

namespace {

std::string paramName(const ::testing::TestParamInfo<PausedParam> &info) {
    static const char *const kNames[] = {"Bm", "Scan", "Report"};
    const char *maker = info.param.maker == Maker::openPort ? "ThroughOpenPort" : "ThroughCallersHandle";
    return std::string(kNames[info.param.index]) + maker;
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(Calls, PausedReply,
                         ::testing::Values(PausedParam{0, Maker::openPort}, PausedParam{0, Maker::caller},
                                           PausedParam{1, Maker::openPort}, PausedParam{1, Maker::caller},
                                           PausedParam{2, Maker::openPort}, PausedParam{2, Maker::caller}),
                         paramName);

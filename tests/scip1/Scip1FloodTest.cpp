// A SCIP1 sensor that answers with a wrong echo and then keeps talking for
// longer than a drain's bound. SCIP1 has no command that stops a sensor, so
// the drain sends none and the handle keeps its state: once the sensor is
// quiet again, the next scan is taken.
#include "ConsoleCapture.h"
#include "PtyPeer.h"
#include "ScriptedPeer.h"
#include "scip.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using testsupport::ConsoleCapture;
using testsupport::Piece;
using testsupport::PtyPeer;
using testsupport::ScriptedPeer;

namespace {

// Two characters a value, six bits each, as SCIP1 sends them.
std::string encode2(int value) {
    return {static_cast<char>(0x30 + ((value >> 6) & 0x3F)), static_cast<char>(0x30 + (value & 0x3F))};
}

}  // namespace

TEST(Scip1Flood, TheDrainSendsNoStopAndTheNextScanIsTaken) {
    constexpr int kRate = 115200;  // the drain's bound at this rate is 1.6 s
    const std::vector<int> ranges = {1000, 20, 4095, 0, 1234, 777, 3000, 42, 500, 2500, 64};
    std::string data;
    for (int range : ranges) data += encode2(range);

    PtyPeer pty;
    ScriptedPeer sensor(pty, false);
    const std::string cmd = "G00001001\n";
    // Talk past the first drain's bound, then fall silent within the second.
    sensor.on(cmd, {{0, "G00001000\n0\n"}, {0, "noise\n", 2500}});
    sensor.on(cmd, {{0, cmd + "0\n" + data + "\n\n"}});

    tPort *port = openPort(pty.path().c_str(), kRate);
    ASSERT_NE(port, nullptr);
    port->version = 1;
    port->state = STATE_LASER_ON;
    int count = 0;
    std::string err;
    {
        ConsoleCapture console;
        int *refused = scip1GetScan(port, 0, 10, 1, &count);
        console.finish();
        err = console.err();
        EXPECT_EQ(refused, nullptr);
        free(refused);
    }
    EXPECT_NE(err.find("INVALID ECHO BACK"), std::string::npos) << err;
    EXPECT_NE(err.find(SCIP_DRAIN_AGAIN_LINE), std::string::npos) << err;
    EXPECT_EQ(err.find("asking it to stop"), std::string::npos) << err;
    EXPECT_EQ(port->state, STATE_LASER_ON);
    EXPECT_FALSE(sensor.stopSeen()) << "the drain sent QT to a SCIP1 sensor";

    int *scan = nullptr;
    {
        ConsoleCapture console;
        scan = scip1GetScan(port, 0, 10, 1, &count);
        console.finish();
        EXPECT_EQ(console.err(), "");
    }
    ASSERT_NE(scan, nullptr);
    EXPECT_EQ(std::vector<int>(scan, scan + count), ranges);
    scip1FreeScan(scan);
    ConsoleCapture quiet;
    closePort(port);
}

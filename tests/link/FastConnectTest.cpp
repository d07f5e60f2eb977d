// Connecting with a hint: the quick probes it sends, the fall-back to the
// full detection, and a handle that then works like any other.
#include <gtest/gtest.h>

#include <string>
#include <termios.h>
#include <vector>

#include "ConsoleCapture.h"
#include "OpenDescriptors.h"
#include "SimLink.h"
#include "SimSensor.h"
#include "scip.h"

using testsupport::ConsoleCapture;
using testsupport::openDescriptors;

namespace {

// One row of the table: what the simulated sensor really speaks, the hint handed to
// scipConnectFast, and the exact console text that must come of it. The two flags at the end
// default to false, so a row may stop at its error text.
struct HintCase {
    const char *name;
    int sensorProtocol, sensorRate;
    // Zero stands for not known, in either field: the row NoHint passes 0 and 0 and still
    // connects. Other values that are no rate or version are refused, as FastConnectArguments
    // checks.
    int hintRate, hintVersion;
    // The quick probes, in order, and then either the connection or the
    // full detection's own text.
    const char *out;
    const char *err;
    // Noise must count as no answer: the row that sets this expects the probes to move on to the
    // next rate just as on a quiet line.
    bool garbageAtWrongRate = false;
    bool missesFirstRequest = false;  // the first version request goes unanswered
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// HintCase. Without it a failing case would be printed as the raw bytes of the struct.
void PrintTo(const HintCase &c, std::ostream *os) { *os << c.name; }

class FastConnect : public ::testing::TestWithParam<HintCase> {};

// A scan through the new handle at the normal waits, equal to the scene.
void expectScanWorks(tPort *port) {
    int count = 0;
    if (port->version == 1) {
        int *scan = scip1GetScan(port, 44, 725, 1, &count);
        // A fatal assertion leaves only this helper, not the test that called it, so closePort()
        // still runs after a failed scan.
        ASSERT_NE(scan, nullptr);
        EXPECT_EQ(testlink::toVector(scan, count), sim::Sensor::sceneRanges(44, 725, 1, 2));
        // The two protocols release their scans differently: scip1FreeScan() here, plain free()
        // for the SCIP2 scan below.
        scip1FreeScan(scan);
        return;
    }
    // A SCIP2 handle arrives with the laser off, so storing is started before a scan is fetched;
    // the SCIP1 handle arrives in STATE_LASER_ON and is read directly.
    ASSERT_EQ(scip2StartStoringScan(port), 0);
    int *scan = scip2GetScan(port, 44, 725, 1, ENC_3CHAR, &count);
    ASSERT_NE(scan, nullptr);
    EXPECT_EQ(testlink::toVector(scan, count), sim::Sensor::sceneRanges(44, 725, 1, 3));
    free(scan);
}

TEST_P(FastConnect, ProbesTheHintFirstAndFallsBackOnlyWhenNothingAnswers) {
    const HintCase &c = GetParam();
    sim::Config config;
    config.protocol = c.sensorProtocol;
    config.bitrate = c.sensorRate;
    config.garbageAtWrongRate = c.garbageAtWrongRate;
    sim::Sensor sensor(config);
    // The silence swallows one request only. In the row that uses it the quick SCIP2 probe at
    // 19200 goes unanswered, while the full detection's later VV gets status 00P.
    if (c.missesFirstRequest) sensor.inject(c.sensorProtocol == 1 ? "V\n" : "VV", sim::faults::silence());
    sensor.start();

    ConsoleCapture console;
    tPort *port = scipConnectFast(sensor.path().c_str(), c.hintRate, c.hintVersion);
    console.finish();
    ASSERT_NE(port, nullptr) << console.out() << console.err();
    EXPECT_EQ(port->version, c.sensorProtocol);
    EXPECT_EQ(port->state, c.sensorProtocol == 1 ? STATE_LASER_ON : STATE_LASER_OFF);
    // Both sides are termios speed constants, not plain numbers: bitrate(19200) is B19200.
    EXPECT_EQ(getBitrate(fileno(port->stream)), bitrate(c.sensorRate));
    termios tio;
    ASSERT_EQ(tcgetattr(fileno(port->stream), &tio), 0);
    // VTIME counts tenths of a second, so 5 is half a second. A shorter wait left over from the
    // probing would show here.
    EXPECT_EQ(tio.c_cc[VTIME], 5) << "the handle keeps the library's half-second waits";

    // Comparing the whole text pins the number and order of the probes: one too many, or two
    // swapped, fails the row.
    EXPECT_EQ(console.out(), c.out);
    // Failed quick probes leave no failure text, so this is empty even where several went
    // unanswered. Only the full detection reports its refused SCIP1 try.
    EXPECT_EQ(console.err(), c.err);
    expectScanWorks(port);
    EXPECT_EQ(closePort(port), 0);
}

// The hinted rate is probed first, then the others, and at each rate the hinted version before the
// other one, SCIP2 leading when none is given. With 115200 and SCIP2 against a sensor at 19200,
// both versions fail at 115200 and the third probe connects. Three rates by two versions make six
// probes before the full detection starts. The names become parts of test names, so they must be
// unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Hints, FastConnect,
    ::testing::Values(
        HintCase{"RightRateAndVersion", 2, 115200, 115200, 2,
                 "Quick probe in SCIP2 at 115200 bps ...\n"
                 "Connected at 115200 bps in SCIP2\n\n",
                 ""},
        HintCase{"RightRateOnly", 2, 57600, 57600, 0,
                 "Quick probe in SCIP2 at 57600 bps ...\n"
                 "Connected at 57600 bps in SCIP2\n\n",
                 ""},
        HintCase{"Scip1SensorWithItsHint", 1, 19200, 19200, 1,
                 "Quick probe in SCIP1 at 19200 bps ...\n"
                 "Connected at 19200 bps in SCIP1\n\n",
                 ""},
        HintCase{"Scip1SensorWithTheRateOnly", 1, 57600, 57600, 0,
                 "Quick probe in SCIP2 at 57600 bps ...\n"
                 "Quick probe in SCIP1 at 57600 bps ...\n"
                 "Connected at 57600 bps in SCIP1\n\n",
                 ""},
        HintCase{"NoHint", 2, 115200, 0, 0,
                 "Quick probe in SCIP2 at 19200 bps ...\n"
                 "Quick probe in SCIP1 at 19200 bps ...\n"
                 "Quick probe in SCIP2 at 57600 bps ...\n"
                 "Quick probe in SCIP1 at 57600 bps ...\n"
                 "Quick probe in SCIP2 at 115200 bps ...\n"
                 "Connected at 115200 bps in SCIP2\n\n",
                 ""},
        HintCase{"UnknownRateScip1", 1, 57600, 0, 1,
                 "Quick probe in SCIP1 at 19200 bps ...\n"
                 "Quick probe in SCIP2 at 19200 bps ...\n"
                 "Quick probe in SCIP1 at 57600 bps ...\n"
                 "Connected at 57600 bps in SCIP1\n\n",
                 ""},
        HintCase{"WrongRate", 2, 19200, 115200, 2,
                 "Quick probe in SCIP2 at 115200 bps ...\n"
                 "Quick probe in SCIP1 at 115200 bps ...\n"
                 "Quick probe in SCIP2 at 19200 bps ...\n"
                 "Connected at 19200 bps in SCIP2\n\n",
                 ""},
        HintCase{"WrongRateNoisyLine", 2, 19200, 57600, 0,
                 "Quick probe in SCIP2 at 57600 bps ...\n"
                 "Quick probe in SCIP1 at 57600 bps ...\n"
                 "Quick probe in SCIP2 at 19200 bps ...\n"
                 "Connected at 19200 bps in SCIP2\n\n",
                 "", true, false},
        HintCase{"WrongVersion", 1, 19200, 19200, 2,
                 "Quick probe in SCIP2 at 19200 bps ...\n"
                 "Quick probe in SCIP1 at 19200 bps ...\n"
                 "Connected at 19200 bps in SCIP1\n\n",
                 ""},
        HintCase{"MissedProbeFallsBackToTheFullDetection", 2, 19200, 19200, 2,
                 "Quick probe in SCIP2 at 19200 bps ...\n"
                 "Quick probe in SCIP1 at 19200 bps ...\n"
                 "Quick probe in SCIP2 at 57600 bps ...\n"
                 "Quick probe in SCIP1 at 57600 bps ...\n"
                 "Quick probe in SCIP2 at 115200 bps ...\n"
                 "Quick probe in SCIP1 at 115200 bps ...\n"
                 "No answer to the quick probes; trying every bit rate and protocol\n\n"
                 "Connecting at 19200 bps ...\n"
                 "Trying to communicate in SCIP1 ...\n"
                 "status = 0Ee\n"
                 "Trying to communicate in SCIP2 ...\n"
                 "status = 00P\n"
                 "Communicating in SCIP2\n"
                 "Connected at 19200 bps\n\n",
                 "STATUS CHECK FAILED : 0Ee\n", false, true}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(FastConnectArguments, UnknownRateOrVersionIsRefusedUnopened) {
    sim::Sensor sensor;
    sensor.start();
    struct {
        int rate, version;
        // The message repeats both values as given, so a rate of 0 beside a bad version is still
        // shown as 0 bps.
        const char *err;
    } refused[] = {{12345, 2, "INVALID CONNECT HINT : 12345 bps, SCIP2\n"},
                   {-1, 0, "INVALID CONNECT HINT : -1 bps, SCIP0\n"},
                   {19200, 3, "INVALID CONNECT HINT : 19200 bps, SCIP3\n"},
                   {0, -1, "INVALID CONNECT HINT : 0 bps, SCIP-1\n"}};
    for (const auto &r : refused) {
        ConsoleCapture console;
        EXPECT_EQ(scipConnectFast(sensor.path().c_str(), r.rate, r.version), nullptr);
        console.finish();
        EXPECT_EQ(console.out(), "");
        EXPECT_EQ(console.err(), r.err);
    }
    // One sensor serves all four calls, so this single check covers every refused hint.
    EXPECT_TRUE(sensor.commands().empty());
}

TEST(FastConnectArguments, UnopenableDeviceLeavesNoDescriptor) {
    int before = openDescriptors();
    ConsoleCapture console;
    EXPECT_EQ(scipConnectFast("/nonexistent/ttyRF0", 19200, 2), nullptr);
    // The capture has to end before the second count, since its own descriptors would be counted
    // too.
    console.finish();
    EXPECT_EQ(openDescriptors(), before);
}

TEST(CloseFast, ReleasesTheHandleSendingNothingAndTheNextConnectionWorks) {
    sim::Sensor sensor;
    sensor.start();
    // Counted after the sensor has started, so that the simulator's own descriptors are part of
    // the baseline.
    const int before = openDescriptors();
    // Progress silenced without descriptors of a capture, which would be counted.
    struct QuietProgress {
        QuietProgress() { scipSetConsoleStreams(nullptr, stderr); }
        // Runs also when an assertion leaves the test early; otherwise later tests in this process
        // would lose their progress text.
        ~QuietProgress() { scipSetConsole(nullptr, nullptr); }
    } quiet;
    tPort *port = scipConnectFast(sensor.path().c_str(), 19200, 2);
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(scipCloseFast(port), 0);
    EXPECT_EQ(openDescriptors(), before);
    // Connecting again to the same sensor shows that the short close left the line usable.
    port = scipConnectFast(sensor.path().c_str(), 19200, 2);
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(scipCloseFast(port), 0);
    EXPECT_EQ(scipCloseFast(nullptr), 1);
    // Only the two probes reached the sensor, each with the stop that ends
    // any measurement: no line feed of a line emptied on closing.
    EXPECT_EQ(sensor.received(), (std::vector<std::string>{"\n", "VV\n", "QT\n", "\n", "VV\n", "QT\n"}));
}

}  // namespace

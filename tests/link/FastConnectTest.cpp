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

std::string quickProbe(int version, int rate) {
    return "Quick probe in SCIP" + std::to_string(version) + " at " + std::to_string(rate) + " bps ...\n";
}

const char kFallBack[] = "No answer to the quick probes; trying every bit rate and protocol\n\n";

struct HintCase {
    const char *name;
    int sensorProtocol, sensorRate;
    int hintRate, hintVersion;
    std::vector<std::pair<int, int>> probes;  // (version, rate) of each quick probe, in order
    bool fallsBack;                           // the full detection follows the probes
    bool garbageAtWrongRate = false;
    bool missesFirstRequest = false;  // the first version request goes unanswered
};

void PrintTo(const HintCase &c, std::ostream *os) { *os << c.name; }

class FastConnect : public ::testing::TestWithParam<HintCase> {};

// A scan through the new handle at the normal waits, equal to the scene.
void expectScanWorks(tPort *port) {
    int count = 0;
    if (port->version == 1) {
        int *scan = scip1GetScan(port, 44, 725, 1, &count);
        ASSERT_NE(scan, nullptr);
        EXPECT_EQ(testlink::toVector(scan, count), sim::Sensor::sceneRanges(44, 725, 1, 2));
        scip1FreeScan(scan);
        return;
    }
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
    if (c.missesFirstRequest) sensor.inject(c.sensorProtocol == 1 ? "V\n" : "VV", sim::faults::silence());
    sensor.start();

    ConsoleCapture console;
    tPort *port = scipConnectFast(sensor.path().c_str(), c.hintRate, c.hintVersion);
    console.finish();
    ASSERT_NE(port, nullptr) << console.out() << console.err();
    EXPECT_EQ(port->version, c.sensorProtocol);
    EXPECT_EQ(port->state, c.sensorProtocol == 1 ? STATE_LASER_ON : STATE_LASER_OFF);
    EXPECT_EQ(getBitrate(fileno(port->stream)), bitrate(c.sensorRate));
    termios tio;
    ASSERT_EQ(tcgetattr(fileno(port->stream), &tio), 0);
    EXPECT_EQ(tio.c_cc[VTIME], 5) << "the handle keeps the library's half-second waits";

    std::string probes;
    for (const auto &[version, rate] : c.probes) probes += quickProbe(version, rate);
    const std::string &out = console.out();
    ASSERT_GE(out.size(), probes.size());
    EXPECT_EQ(out.substr(0, probes.size()), probes);
    if (c.fallsBack) {
        // The full detection's own text follows, unchanged.
        EXPECT_EQ(out.substr(probes.size(), sizeof kFallBack - 1), kFallBack);
        EXPECT_NE(out.find("Connected at " + std::to_string(c.sensorRate) + " bps\n\n"), std::string::npos);
    } else {
        EXPECT_EQ(out, probes + "Connected at " + std::to_string(c.sensorRate) + " bps in SCIP" +
                           std::to_string(c.sensorProtocol) + "\n\n");
        EXPECT_EQ(console.err(), "");
    }
    expectScanWorks(port);
    EXPECT_EQ(closePort(port), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Hints, FastConnect,
    ::testing::Values(
        HintCase{"RightRateAndVersion", 2, 115200, 115200, 2, {{2, 115200}}, false},
        HintCase{"RightRateOnly", 2, 57600, 57600, 0, {{2, 57600}}, false},
        HintCase{"Scip1SensorWithItsHint", 1, 19200, 19200, 1, {{1, 19200}}, false},
        HintCase{"Scip1SensorWithTheRateOnly", 1, 57600, 57600, 0, {{2, 57600}, {1, 57600}}, false},
        HintCase{"NoHint", 2, 115200, 0, 0, {{2, 19200}, {1, 19200}, {2, 57600}, {1, 57600}, {2, 115200}}, false},
        HintCase{"UnknownRateScip1", 1, 57600, 0, 1, {{1, 19200}, {2, 19200}, {1, 57600}}, false},
        HintCase{"WrongRate", 2, 19200, 115200, 2, {{2, 115200}, {1, 115200}, {2, 19200}}, false},
        HintCase{"WrongRateNoisyLine", 2, 19200, 57600, 0, {{2, 57600}, {1, 57600}, {2, 19200}}, false, true},
        HintCase{"WrongVersion", 1, 19200, 19200, 2, {{2, 19200}, {1, 19200}}, false},
        HintCase{"MissedProbeFallsBackToTheFullDetection", 2, 19200, 19200, 2,
                 {{2, 19200}, {1, 19200}, {2, 57600}, {1, 57600}, {2, 115200}, {1, 115200}}, true, false, true}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(FastConnectArguments, UnknownRateOrVersionIsRefusedUnopened) {
    sim::Sensor sensor;
    sensor.start();
    struct {
        int rate, version;
    } refused[] = {{12345, 2}, {-1, 0}, {19200, 3}, {0, -1}};
    for (const auto &r : refused) {
        ConsoleCapture console;
        EXPECT_EQ(scipConnectFast(sensor.path().c_str(), r.rate, r.version), nullptr);
        console.finish();
        EXPECT_EQ(console.out(), "");
        EXPECT_EQ(console.err(), "INVALID CONNECT HINT : " + std::to_string(r.rate) + " bps, SCIP" +
                                     std::to_string(r.version) + "\n");
    }
    EXPECT_TRUE(sensor.commands().empty());
}

TEST(FastConnectArguments, UnopenableDeviceLeavesNoDescriptor) {
    int before = openDescriptors();
    ConsoleCapture console;
    EXPECT_EQ(scipConnectFast("/nonexistent/ttyRF0", 19200, 2), nullptr);
    console.finish();
    EXPECT_EQ(openDescriptors(), before);
}

TEST(CloseFast, ReleasesTheHandleSendingNothingAndTheNextConnectionWorks) {
    sim::Sensor sensor;
    sensor.start();
    const int before = openDescriptors();
    // Progress silenced without descriptors of a capture, which would be counted.
    struct QuietProgress {
        QuietProgress() { scipSetConsoleStreams(nullptr, stderr); }
        ~QuietProgress() { scipSetConsole(nullptr, nullptr); }
    } quiet;
    tPort *port = scipConnectFast(sensor.path().c_str(), 19200, 2);
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(scipCloseFast(port), 0);
    EXPECT_EQ(openDescriptors(), before);
    port = scipConnectFast(sensor.path().c_str(), 19200, 2);
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(scipCloseFast(port), 0);
    EXPECT_EQ(scipCloseFast(nullptr), 1);
    // Only the two probes reached the sensor: no line feed of a line emptied on closing.
    EXPECT_EQ(sensor.received(), (std::vector<std::string>{"\n", "VV\n", "\n", "VV\n"}));
}

}  // namespace

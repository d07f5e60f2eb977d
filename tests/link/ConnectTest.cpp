// Connecting: the search over bit rates and protocol versions, with the
// exact progress that an operator sees.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ConsoleCapture.h"
#include "OpenDescriptors.h"
#include "SimSensor.h"
#include "scip.h"

using testsupport::ConsoleCapture;
using testsupport::openDescriptors;

namespace {

sim::Config sensorAt(int protocol, int rate) {
    sim::Config config;
    config.protocol = protocol;
    config.bitrate = rate;
    return config;
}

// What one rate costs on the console when nothing answers there.
std::string silentRate(int rate, bool scip1First) {
    std::string out = "Connecting at " + std::to_string(rate) + " bps ...\n";
    if (scip1First) out += "Trying to communicate in SCIP1 ...\n";
    out += "Trying to communicate in SCIP2 ...\n";
    out += "Could not connect at " + std::to_string(rate) + " bps\n\n";
    return out;
}

const char kScip2Answers[] =
    "Trying to communicate in SCIP2 ...\n"
    "status = 00P\n"
    "Communicating in SCIP2\n";

TEST(Connect, Scip1SensorAt19200WithConnect2) {
    sim::Sensor sensor(sensorAt(1, 19200));
    sensor.start();
    ConsoleCapture console;
    tPort *port = scipConnect2(sensor.path().c_str());
    console.finish();
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(port->version, 1);
    EXPECT_EQ(port->state, STATE_LASER_ON);
    EXPECT_EQ(console.out(),
              "Connecting at 19200 bps ...\n"
              "Trying to communicate in SCIP1 ...\n"
              "status = 0\n"
              "Communicating in SCIP1\n"
              "Connected at 19200 bps\n\n");
    EXPECT_EQ(console.err(), "");
    EXPECT_EQ(sensor.commands(), std::vector<std::string>{"V\n"});
    EXPECT_EQ(closePort(port), 0);
}

TEST(Connect, Scip2SensorAt19200WithConnect2TriesScip1First) {
    sim::Sensor sensor(sensorAt(2, 19200));
    sensor.start();
    ConsoleCapture console;
    tPort *port = scipConnect2(sensor.path().c_str());
    console.finish();
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(port->version, 2);
    EXPECT_EQ(port->state, STATE_LASER_OFF);
    EXPECT_EQ(console.out(), std::string("Connecting at 19200 bps ...\n"
                                         "Trying to communicate in SCIP1 ...\n"
                                         "status = 0Ee\n") +
                                 kScip2Answers + "Connected at 19200 bps\n\n");
    EXPECT_EQ(console.err(), "STATUS CHECK FAILED : 0Ee\n");
    EXPECT_EQ(sensor.commands(), (std::vector<std::string>{"V\n", "VV\n"}));
    closePort(port);
}

TEST(Connect, Scip2SensorAt19200WithConnect) {
    sim::Sensor sensor(sensorAt(2, 19200));
    sensor.start();
    ConsoleCapture console;
    tPort *port = scipConnect(sensor.path().c_str());
    console.finish();
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(port->version, 2);
    EXPECT_EQ(port->state, STATE_LASER_OFF);
    EXPECT_EQ(console.out(), std::string("Connecting at 19200 bps ...\n") + kScip2Answers + "Connected at 19200 bps\n\n");
    EXPECT_EQ(console.err(), "");
    EXPECT_EQ(getBitrate(fileno(port->stream)), bitrate(19200));
    closePort(port);
}

struct FastSensorCase {
    const char *name;
    tPort *(*connect)(const char *);
    bool scip1First;
};

void PrintTo(const FastSensorCase &c, std::ostream *os) { *os << c.name; }

class ConnectAt115200 : public ::testing::TestWithParam<FastSensorCase> {};

TEST_P(ConnectAt115200, GoesThroughTheSlowerRatesFirst) {
    const auto &c = GetParam();
    sim::Sensor sensor(sensorAt(2, 115200));
    sensor.start();
    ConsoleCapture console;
    tPort *port = c.connect(sensor.path().c_str());
    console.finish();
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(port->version, 2);
    EXPECT_EQ(port->state, STATE_LASER_OFF);
    EXPECT_EQ(getBitrate(fileno(port->stream)), bitrate(115200));
    std::string expected = silentRate(19200, c.scip1First) + silentRate(57600, c.scip1First) +
                           "Connecting at 115200 bps ...\n";
    if (c.scip1First) expected += "Trying to communicate in SCIP1 ...\nstatus = 0Ee\n";
    expected += std::string(kScip2Answers) + "Connected at 115200 bps\n\n";
    EXPECT_EQ(console.out(), expected);
    // A silent rate shows as a missing echo for each probe.
    std::string err;
    for (int rate = 0; rate < 2; ++rate) err += c.scip1First ? "NO ECHO BACK\nNO ECHO BACK\n" : "NO ECHO BACK\n";
    if (c.scip1First) err += "STATUS CHECK FAILED : 0Ee\n";
    EXPECT_EQ(console.err(), err);
    closePort(port);
}

INSTANTIATE_TEST_SUITE_P(BothVariants, ConnectAt115200,
                         ::testing::Values(FastSensorCase{"scipConnect", scipConnect, false},
                                           FastSensorCase{"scipConnect2", scipConnect2, true}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Connect, Scip1OnlySensorIsRefusedByConnectAndTheDeviceClosed) {
    sim::Sensor sensor(sensorAt(1, 19200));
    sensor.start();
    int before = openDescriptors();
    ConsoleCapture console;
    tPort *port = scipConnect(sensor.path().c_str());
    console.finish();
    EXPECT_EQ(port, nullptr);
    EXPECT_EQ(openDescriptors(), before);
    const std::string &out = console.out();
    const std::string tail = "Could not connect at 115200 bps\n\n";
    ASSERT_GE(out.size(), tail.size());
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
    EXPECT_EQ(out.find("Communicating"), std::string::npos);
    // Only the SCIP2 version request went out, at each rate; the sensor
    // heard the first one at its own rate and refused it.
    EXPECT_EQ(sensor.commands(), std::vector<std::string>{"VV\n"});
}

TEST(Connect, UnopenablePathPrintsOnlyTheFirstLine) {
    for (auto connect : {scipConnect, scipConnect2}) {
        ConsoleCapture console;
        EXPECT_EQ(connect("/nonexistent/ttyRF0"), nullptr);
        console.finish();
        EXPECT_EQ(console.out(), "Connecting at 19200 bps ...\n");
        EXPECT_EQ(console.err(), "");
    }
}

TEST(Connect, TryComm2OnAScip2HandleSkipsTheScip1ProbeUnsent) {
    sim::Sensor sensor(sensorAt(2, 19200));
    sensor.start();
    tPort *port = openPort(sensor.path().c_str(), 19200);
    ASSERT_NE(port, nullptr);
    port->version = 2;
    ConsoleCapture console;
    EXPECT_EQ(scipTryComm2(port), 2);
    console.finish();
    EXPECT_EQ(console.err(), "INVALID VERSION SCIP COMMAND :\tThe sensor is not work in SCIP1 mode\n");
    EXPECT_EQ(console.out(), std::string("Trying to communicate in SCIP1 ...\n") + kScip2Answers);
    EXPECT_EQ(sensor.commands(), std::vector<std::string>{"VV\n"});
    closePort(port);
}

TEST(Connect, FailedProbeLeavesTheHandleAsItWas) {
    sim::Sensor sensor(sensorAt(1, 19200));
    sensor.start();
    tPort *port = openPort(sensor.path().c_str(), 19200);
    ASSERT_NE(port, nullptr);
    ConsoleCapture console;
    EXPECT_EQ(scipTryComm(port), -1);
    console.finish();
    EXPECT_EQ(port->version, 0);
    EXPECT_EQ(port->state, STATE_UNKNOWN);
    closePort(port);
}

}  // namespace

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

// Runs the connect calls against a simulated sensor whose protocol and bit rate each test picks
// through this helper. The parameterised test checks successful searches from four sides: the
// handle, the speed of the line, the commands the sensor recorded and the captured console text.
// The tests after it cover a refused sensor, a path that cannot be opened, and single probes on a
// handle opened directly. In each test with a sensor, the sensor is started before the device is
// opened through its path, and a handle that was obtained is closed at the end.
sim::Config sensorAt(int protocol, int rate) {
    sim::Config config;
    config.protocol = protocol;
    config.bitrate = rate;
    return config;
}

// Both calls against a sensor of either protocol, at the first rate they
// try and at the last: the handle, the line's speed, what the sensor heard,
// and the console text exactly as an operator sees it.
struct ConnectCase {
    const char *name;
    // A pointer to the call under test, so that one test body serves both scipConnect and
    // scipConnect2.
    tPort *(*connect)(const char *);
    int protocol, rate;  // the sensor's
    const char *out;
    const char *err;
    std::vector<std::string> commands;  // as the sensor understood them
};

void PrintTo(const ConnectCase &c, std::ostream *os) { *os << c.name; }

class Connect : public ::testing::TestWithParam<ConnectCase> {};

TEST_P(Connect, FindsTheSensorAndSaysHowItGoes) {
    const ConnectCase &c = GetParam();
    sim::Sensor sensor(sensorAt(c.protocol, c.rate));
    sensor.start();
    ConsoleCapture console;
    tPort *port = c.connect(sensor.path().c_str());
    console.finish();
    // Fatal, because the checks below dereference port; the captured text goes into the message to
    // show how far the search came.
    ASSERT_NE(port, nullptr) << console.out() << console.err();
    EXPECT_EQ(port->version, c.protocol);
    // The state expected right after connecting depends on the protocol: laser on for SCIP1, laser
    // off for SCIP2.
    EXPECT_EQ(port->state, c.protocol == 1 ? STATE_LASER_ON : STATE_LASER_OFF);
    // Both sides are speed constants of the terminal interface, such as B19200, not plain numbers
    // of bits per second.
    EXPECT_EQ(getBitrate(fileno(port->stream)), bitrate(c.rate));
    EXPECT_EQ(console.out(), c.out);
    EXPECT_EQ(console.err(), c.err);
    // The whole list is compared, so an extra or repeated probe fails the test too. Probes sent at
    // a rate other than the sensor's are not in it.
    EXPECT_EQ(sensor.commands(), c.commands);
    EXPECT_EQ(closePort(port), 0);
}

// The rates are tried in the order 19200, 57600, 115200. At each one scipConnect sends only VV,
// while scipConnect2 sends V first and VV if that fails. A sensor at 115200 therefore leaves two
// silent rates behind: two missing echoes with scipConnect, and 2 x 2 = 4 with scipConnect2,
// followed by the refused V at the right rate.
INSTANTIATE_TEST_SUITE_P(
    BothCalls, Connect,
    ::testing::Values(
        ConnectCase{"Scip1SensorAt19200WithConnect2", scipConnect2, 1, 19200,
                    "Connecting at 19200 bps ...\n"
                    "Trying to communicate in SCIP1 ...\n"
                    "status = 0\n"
                    "Communicating in SCIP1\n"
                    "Connected at 19200 bps\n\n",
                    "", {"V\n"}},
        ConnectCase{"Scip2SensorAt19200WithConnect2TriesScip1First", scipConnect2, 2, 19200,
                    "Connecting at 19200 bps ...\n"
                    "Trying to communicate in SCIP1 ...\n"
                    "status = 0Ee\n"
                    "Trying to communicate in SCIP2 ...\n"
                    "status = 00P\n"
                    "Communicating in SCIP2\n"
                    "Connected at 19200 bps\n\n",
                    "STATUS CHECK FAILED : 0Ee\n", {"V\n", "VV\n"}},
        ConnectCase{"Scip2SensorAt19200WithConnect", scipConnect, 2, 19200,
                    "Connecting at 19200 bps ...\n"
                    "Trying to communicate in SCIP2 ...\n"
                    "status = 00P\n"
                    "Communicating in SCIP2\n"
                    "Connected at 19200 bps\n\n",
                    "", {"VV\n"}},
        // A silent rate shows as a missing echo for each probe.
        ConnectCase{"Scip2SensorAt115200WithConnect", scipConnect, 2, 115200,
                    "Connecting at 19200 bps ...\n"
                    "Trying to communicate in SCIP2 ...\n"
                    "Could not connect at 19200 bps\n\n"
                    "Connecting at 57600 bps ...\n"
                    "Trying to communicate in SCIP2 ...\n"
                    "Could not connect at 57600 bps\n\n"
                    "Connecting at 115200 bps ...\n"
                    "Trying to communicate in SCIP2 ...\n"
                    "status = 00P\n"
                    "Communicating in SCIP2\n"
                    "Connected at 115200 bps\n\n",
                    "NO ECHO BACK\n"
                    "NO ECHO BACK\n",
                    {"VV\n"}},
        ConnectCase{"Scip2SensorAt115200WithConnect2", scipConnect2, 2, 115200,
                    "Connecting at 19200 bps ...\n"
                    "Trying to communicate in SCIP1 ...\n"
                    "Trying to communicate in SCIP2 ...\n"
                    "Could not connect at 19200 bps\n\n"
                    "Connecting at 57600 bps ...\n"
                    "Trying to communicate in SCIP1 ...\n"
                    "Trying to communicate in SCIP2 ...\n"
                    "Could not connect at 57600 bps\n\n"
                    "Connecting at 115200 bps ...\n"
                    "Trying to communicate in SCIP1 ...\n"
                    "status = 0Ee\n"
                    "Trying to communicate in SCIP2 ...\n"
                    "status = 00P\n"
                    "Communicating in SCIP2\n"
                    "Connected at 115200 bps\n\n",
                    "NO ECHO BACK\n"
                    "NO ECHO BACK\n"
                    "NO ECHO BACK\n"
                    "NO ECHO BACK\n"
                    "STATUS CHECK FAILED : 0Ee\n",
                    {"V\n", "VV\n"}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Connect, Scip1OnlySensorIsRefusedByConnectAndTheDeviceClosed) {
    sim::Sensor sensor(sensorAt(1, 19200));
    sensor.start();
    // Counted once the sensor runs and before the capture begins, so that descriptors the sensor
    // already holds are part of the baseline. The second count comes after finish() for the same
    // reason.
    int before = openDescriptors();
    ConsoleCapture console;
    tPort *port = scipConnect(sensor.path().c_str());
    console.finish();
    EXPECT_EQ(port, nullptr);
    EXPECT_EQ(openDescriptors(), before);
    const std::string &out = console.out();
    const std::string tail = "Could not connect at 115200 bps\n\n";
    // Without this check a shorter text would make the unsigned subtraction below wrap around, and
    // substr would throw instead of the test failing with a clear message.
    ASSERT_GE(out.size(), tail.size());
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
    // The capital letter matters: the probe lines say "Trying to communicate", so only the success
    // line can match.
    EXPECT_EQ(out.find("Communicating"), std::string::npos);
    // Only the SCIP2 version request went out, at each rate; the sensor
    // heard the first one at its own rate and refused it.
    EXPECT_EQ(sensor.commands(), std::vector<std::string>{"VV\n"});
}

TEST(Connect, UnopenablePathPrintsOnlyTheFirstLine) {
    for (auto connect : {scipConnect, scipConnect2}) {
        ConsoleCapture console;
        // A device that cannot be opened ends the search at once: no line for 57600 follows, and
        // no "Could not connect" either.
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
    // Set by hand, as if SCIP2 had already been agreed on. The SCIP1 probe is then turned down
    // inside the library, which is why the sensor records VV but no V.
    port->version = 2;
    ConsoleCapture console;
    // Success is reported as the protocol version found, here 2; a failed probe gives -1, as the
    // next test shows for scipTryComm.
    EXPECT_EQ(scipTryComm2(port), 2);
    console.finish();
    EXPECT_EQ(console.err(), "INVALID VERSION SCIP COMMAND :\tThe sensor is not work in SCIP1 mode\n");
    EXPECT_EQ(console.out(),
              "Trying to communicate in SCIP1 ...\n"
              "Trying to communicate in SCIP2 ...\n"
              "status = 00P\n"
              "Communicating in SCIP2\n");
    EXPECT_EQ(sensor.commands(), std::vector<std::string>{"VV\n"});
    closePort(port);
}

// The sensor speaks only SCIP1 and scipTryComm asks only for SCIP2, so the probe must fail with
// version and state still at their unset values.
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
    // A failed probe does not close the port; the handle still belongs to the caller.
    closePort(port);
}

}  // namespace

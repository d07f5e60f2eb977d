// At a wrong bit rate the sensor's answers arrive as noise instead of
// silence; connecting must still find the right rate and protocol.
#include "CallCost.h"
#include "SimSensor.h"
#include "scip.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

// One combination to connect with; protocol is both the sensor's setting and the version expected
// on the handle.
struct NoisyCase {
    int protocol, bitrate;
    bool acceptScip1;  // scipConnect2 rather than scipConnect
    unsigned seed;     // of the noise
};

// GoogleTest prints the parameter with this, so a failure names its rate, protocol and seed.
std::ostream &operator<<(std::ostream &os, const NoisyCase &c) {
    return os << "SCIP" << c.protocol << " at " << c.bitrate << (c.acceptScip1 ? " via scipConnect2" : "")
              << ", noise seed " << c.seed;
}

class NoisyLine : public ::testing::TestWithParam<NoisyCase> {};

}  // namespace

// Each case starts its own sensor before the clock runs, so the measured time covers connecting
// alone.
TEST_P(NoisyLine, ConnectingFindsTheRightRate) {
    const NoisyCase &c = GetParam();
    sim::Config config;
    config.protocol = c.protocol;
    config.bitrate = c.bitrate;
    config.garbageAtWrongRate = true;
    config.seed = c.seed;
    sim::Sensor sensor(config);
    sensor.start();
    tPort *port = nullptr;
    robust::CallCost cost = robust::measureCall([&] {
        port = c.acceptScip1 ? scipConnect2(sensor.path().c_str()) : scipConnect(sensor.path().c_str());
    });
    EXPECT_LT(cost.wallSeconds, robust::kHangBoundSeconds);
    // Fatal, because the checks below dereference the handle.
    ASSERT_NE(port, nullptr);
    // The rate is read back from the open line itself; bitrate() puts the configured number into
    // the form getBitrate() returns.
    EXPECT_EQ(getBitrate(fileno(port->stream)), bitrate(c.bitrate));
    EXPECT_EQ(port->version, c.protocol);
    // Starts at -1 so that only a result from closePort() can pass as 0.
    int closed = -1;
    robust::quietly([&] { closed = closePort(port); });
    EXPECT_EQ(closed, 0);
}

// The SCIP1 cases all go through scipConnect2, while SCIP2 is tried through both calls.
INSTANTIATE_TEST_SUITE_P(Rates, NoisyLine,
                         ::testing::Values(NoisyCase{2, 57600, false, 1}, NoisyCase{2, 115200, false, 7},
                                           NoisyCase{2, 115200, true, 42}, NoisyCase{1, 57600, true, 1},
                                           NoisyCase{1, 115200, true, 7}, NoisyCase{2, 57600, true, 99}));

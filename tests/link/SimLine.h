// A port opened on a simulated sensor, for tests of single exchanges.
#ifndef RANGEFINDER_TESTS_SIMLINE_H
#define RANGEFINDER_TESTS_SIMLINE_H

#include <gtest/gtest.h>

#include "SimSensor.h"
#include "scip.h"

namespace testsupport {

// Opens the sensor's line with openPort() at the sensor's rate; the handle's
// version is left for the test to set.
class SimLine : public ::testing::Test {
protected:
    explicit SimLine(sim::Config config = sim::Config()) : sensor(config) {}
    void SetUp() override {
        sensor.start();
        port = openPort(sensor.path().c_str(), sensor.bitrate());
        ASSERT_NE(port, nullptr);
    }
    void TearDown() override {
        if (port != nullptr) closePort(port);
    }
    sim::Sensor sensor;
    tPort *port = nullptr;
};

}  // namespace testsupport

#endif

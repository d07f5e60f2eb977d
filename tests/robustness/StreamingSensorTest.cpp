// A sensor still streaming a continuous measurement that an earlier program
// started and never stopped: connecting must end, and once the stream is
// stopped the handle must work.
#include "CallCost.h"
#include "SimSensor.h"
#include "scip.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

using robust::CallCost;
using robust::kHangBoundSeconds;
using robust::measureCall;

namespace {

constexpr int kFirst = 0, kLast = 768;

sim::Config streamingSensor() {
    sim::Config config;
    config.endlessOnZeroScans = true;
    config.pace = true;  // a real line: the stream never pauses, but is not a flood either
    return config;
}

// An earlier program asks for an endless measurement through the library
// and exits without stopping it (nor closing the handle properly).
void abandonedMeasurement(const std::string &path) {
    tPort *port = openPort(path.c_str(), 19200);
    ASSERT_NE(port, nullptr);
    port->version = 2;
    int count = 0;
    int **scans = scip2MeasureScan(port, kFirst, kLast, 1, 0, 0, ENC_3CHAR, &count);
    ASSERT_NE(scans, nullptr);
    scip2FreeScan(scans, 0);
    fclose(port->stream);
    free(port);
}

// Or someone typed the command straight onto the line.
void typedMeasurement(const std::string &path) {
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    tPort probe{};
    probe.stream = fdopen(fd, "r+");
    ASSERT_NE(probe.stream, nullptr);
    ASSERT_EQ(setupPort(fd, 19200), 0);
    const char line[] = "MD0000076801000\n";
    ASSERT_EQ(write(fd, line, sizeof line - 1), static_cast<ssize_t>(sizeof line - 1));
    fclose(probe.stream);
}

struct Start {
    const char *name;
    std::function<void(const std::string &)> leaveStreaming;
};

}  // namespace

TEST(StreamingSensor, ConnectingEndsAndTheHandleWorksAfterStopping) {
    const Start starts[] = {{"abandoned by a program", abandonedMeasurement},
                            {"typed onto the line", typedMeasurement}};
    for (const Start &s : starts) {
        SCOPED_TRACE(s.name);
        sim::Sensor sensor(streamingSensor());
        sensor.start();
        s.leaveStreaming(sensor.path());
        // Wait until the stream really runs.
        for (int i = 0; i < 100 && sensor.sentScans().empty(); ++i) usleep(50000);
        ASSERT_FALSE(sensor.sentScans().empty()) << "the sensor never started streaming";

        tPort *port = nullptr;
        CallCost cost = measureCall([&] { port = scipConnect(sensor.path().c_str()); });
        EXPECT_LT(cost.wallSeconds, kHangBoundSeconds);
        ASSERT_NE(port, nullptr) << "no handle for a streaming sensor";
        EXPECT_EQ(scip2StopStoringScan(port), 0);
        ASSERT_EQ(scip2StartStoringScan(port), 0);
        int count = 0;
        int *scan = scip2GetScan(port, kFirst, kLast, 1, ENC_3CHAR, &count);
        ASSERT_NE(scan, nullptr);
        EXPECT_EQ(std::vector<int>(scan, scan + count), sim::Sensor::sceneRanges(kFirst, kLast, 1, 3));
        free(scan);
        EXPECT_EQ(closePort(port), 0);
    }
}

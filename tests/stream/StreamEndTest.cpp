// The ways a stream ends: the line unplugged, the sensor reset, another
// program stopping the measurement. Each ends it within a bounded wait,
// with its reason, and the stop stays safe.
#include "ConsoleCapture.h"
#include "StreamSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <functional>
#include <string>
#include <thread>
#include <unistd.h>

using streamtest::kFirst;
using streamtest::kLast;
using streamtest::streamingSensor;
using testlink::SimLink;

namespace {

// Generous: catches a hang, not a slow machine.
constexpr double kEndBoundSeconds = 10;

double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// Another program writes a command onto the sensor's line.
void sendFromAnotherProgram(const std::string &path, const std::string &line) {
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(write(fd, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    close(fd);
}

}  // namespace

TEST(StreamEnd, EndsWithItsReasonWithinABoundAndStopsSafely) {
    struct Case {
        const char *name;
        std::function<void(SimLink &)> happen;
        const char *reason;
        int stopResult;
    };
    const Case cases[] = {
        {"unplugged", [](SimLink &l) { l.sensor.unplug(); }, "hung up", -1},
        {"sensor reset", [](SimLink &l) { l.sensor.reset(); }, "reset", 0},
        {"measurement stopped by another program", [](SimLink &l) { sendFromAnotherProgram(l.sensor.path(), "QT\n"); },
         "left measurement", 0},
        {"line fell silent", [](SimLink &l) { l.sensor.stop(); }, "stopped answering", -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        sim::Config config = streamingSensor();
        config.scanPeriodMs = 20;
        SimLink link(config);
        scipStream *stream = scipStreamStart(link.port, kFirst, kLast, 1, 0, ENC_3CHAR);
        ASSERT_NE(stream, nullptr);
        auto first = streamtest::readMany(stream, 3);
        for (const auto &r : first) ASSERT_EQ(r.result, SCIP_STREAM_SCAN) << r.reason;
        const double start = now();
        c.happen(link);
        int result = SCIP_STREAM_SCAN;
        std::string reason;
        while (result != SCIP_STREAM_ENDED && now() - start < kEndBoundSeconds) {
            streamtest::Read r = streamtest::readOne(stream);
            result = r.result;
            reason = r.reason;
        }
        EXPECT_EQ(result, SCIP_STREAM_ENDED);
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
        // Once ended, it stays ended, without waiting again.
        const double ended = now();
        EXPECT_EQ(streamtest::readOne(stream).result, SCIP_STREAM_ENDED);
        EXPECT_LT(now() - ended, 0.1);
        testsupport::ConsoleCapture console;
        EXPECT_EQ(scipStreamStop(stream), c.stopResult);
        EXPECT_EQ(link.port->state, STATE_LASER_OFF);
    }
}

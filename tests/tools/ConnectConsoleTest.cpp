// What the program says while it connects: a line for each bit rate and
// protocol that did not answer, a word before the full detection's long
// wait, and the library's own text for the probes only with -v.
#include "RawLine.h"
#include "Text.h"
#include "ToolProcess.h"

#include <SimSensor.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <thread>

using namespace tooltest;

namespace {

const char kFullDetection[] =
    "rangefinder: no quick probe answered; trying every bit rate in both protocols, which can take about 10 s\n";

// Every quick probe that finds nothing, from 19200 bps on, SCIP2 first.
std::string allQuickProbesUnanswered() {
    std::string lines;
    for (int rate : {19200, 57600, 115200})
        for (int version : {2, 1})
            lines += "rangefinder: no answer at " + std::to_string(rate) + " bps in SCIP" + std::to_string(version) + "\n";
    return lines;
}

// A SCIP2 sensor that misses the first version request, as one does that is
// slow to answer after power-up: the quick probes all fail, and the full
// detection's SCIP1 probe meets a SCIP2 sensor, which refuses it.
class LateFirstAnswer : public ::testing::Test {
protected:
    void SetUp() override {
        sensor_.inject("VV", sim::faults::silence(), 1);
        sensor_.start();
    }
    sim::Sensor sensor_;
};

TEST_F(LateFirstAnswer, ShowsOneLineAProbeAndNoneOfTheRefusalsMeantToFail) {
    RunResult run = runTool({"info", sensor_.path()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, allQuickProbesUnanswered() + kFullDetection + "rangefinder: connected at 19200 bps in SCIP2\n");
    EXPECT_FALSE(contains(run.out, "STATUS CHECK FAILED")) << run.out;
}

TEST_F(LateFirstAnswer, VerboseShowsTheLibrarysTextInstead) {
    RunResult run = runTool({"info", "-v", sensor_.path()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    for (const char *line : {"Quick probe in SCIP2 at 19200 bps ...\n", "Quick probe in SCIP1 at 115200 bps ...\n",
                             "No answer to the quick probes; trying every bit rate and protocol\n",
                             "Trying to communicate in SCIP1 ...\n", "STATUS CHECK FAILED : 0Ee\n",
                             "Connected at 19200 bps\n"})
        EXPECT_TRUE(contains(run.err, line)) << line << " missing from\n" << run.err;
    EXPECT_FALSE(contains(run.err, "rangefinder: ")) << "the library's text alone: " << run.err;
}

TEST(ConnectConsole, AScip1SensorIsFoundAfterOneUnansweredProbe) {
    sim::Config config;
    config.protocol = 1;
    sim::Sensor sensor(config);
    sensor.start();
    RunResult run = runTool({"laser", sensor.path(), "on"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "rangefinder: no answer at 19200 bps in SCIP2\n"
                       "rangefinder: connected at 19200 bps in SCIP1\n"
                       "status = 0\n"
                       "rangefinder: laser on\n");
}

// A program that died mid-measurement left the sensor streaming: the probe
// meets its blocks, which is an answer, not a silent rate.
TEST(ConnectConsole, ASensorLeftMeasuringIsStoppedWithOneLine) {
    sim::Config config;
    config.scanPeriodMs = 100;
    sim::Sensor sensor(config);
    sensor.start();
    const int fd = testsupport::openRawLine(sensor.path(), {19200, false, 5});
    const std::string start = "MD0044072501000\n";
    ASSERT_EQ(write(fd, start.data(), start.size()), static_cast<ssize_t>(start.size()));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    close(fd);
    ASSERT_FALSE(sensor.sentScans().empty()) << "the measurement did not start";

    RunResult run = runTool({"info", sensor.path()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "rangefinder: measurement blocks on the line at 19200 bps: the sensor was left measuring; "
                       "stopping it (QT)\n"
                       "rangefinder: connected at 19200 bps in SCIP2\n");
}

}  // namespace

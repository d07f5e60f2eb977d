// "rangefinder sim" as a process of its own: its path line, its protocols,
// its clean end on a signal, and serving a recording.
#include "TempDir.h"
#include "Text.h"
#include "ToolProcess.h"

#include <Json.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fstream>

using namespace tooltest;

namespace {

// Starts the simulator as a separate process, reads the device path it prints, and then runs the
// tool's other commands against that path. SimProcess holds a sensor that is meant to keep
// running, while runTool is used where the command must end by itself, as with bad options or a
// bad recording. Replay tests write a recording first and compare the ranges scanned from the
// simulator with those put in.
struct SignalCase {
    int protocol;
    int signal;
};

// Carries only the parameter; each test starts its own simulator.
class SimCommand : public ::testing::TestWithParam<SignalCase> {};

TEST_P(SimCommand, ServesItsProtocolAtThePrintedPathAndEndsCleanlyOnTheSignal) {
    SimProcess sim({"--protocol", std::to_string(GetParam().protocol)});
    // Must hold before going on, since the path is the only way to reach this simulator.
    ASSERT_FALSE(sim.path().empty()) << "no device path line";
    RunResult info = runTool({"info", sim.path()});
    ASSERT_EQ(info.exitCode, 0) << info.err;
    EXPECT_TRUE(contains(info.out, GetParam().protocol == 1 ? "protocol: SCIP1.1" : "protocol: SCIP2.0"));
    // The signal is the normal way to end a simulator, so the exit status is 0.
    EXPECT_EQ(sim.stopWith(GetParam().signal), 0);
}

// Two pairs rather than all four combinations: each protocol and each signal occurs once. The
// names come out as Scip1Sigint and Scip2Sigterm.
INSTANTIATE_TEST_SUITE_P(Cases, SimCommand,
                         ::testing::Values(SignalCase{1, SIGINT}, SignalCase{2, SIGTERM}),
                         [](const ::testing::TestParamInfo<SignalCase> &p) {
                             return "Scip" + std::to_string(p.param.protocol) +
                                    (p.param.signal == SIGINT ? "Sigint" : "Sigterm");
                         });

TEST(SimCommandBitrate, AnswersOnlyAtItsRateWhichConnectingFinds) {
    SimProcess sim({"--bitrate", "115200"});
    ASSERT_FALSE(sim.path().empty());
    RunResult info = runTool({"info", sim.path()});
    ASSERT_EQ(info.exitCode, 0) << info.err;
    EXPECT_TRUE(contains(info.out, "line: 115200 bps"));
    EXPECT_TRUE(contains(info.err, "rangefinder: no answer at 57600 bps in SCIP1\n"
                                   "rangefinder: connected at 115200 bps in SCIP2\n"))
        << info.err;
}

TEST(SimCommandOptions, ArgumentsItCannotUseAreUsageErrorsAndStartNoSensor) {
    // The noise values cover a missing one, text, a negative number, a trailing unit, and "nan",
    // which strtod would accept as a number. --pace takes no value, so the path after it is a
    // stray argument.
    const std::vector<std::vector<std::string>> cases = {
        {"--bogus"},           {"--protocol", "3"}, {"--bitrate", "12345"}, {"--noise"},
        {"--noise", "x"},      {"--noise", "-1"},   {"--noise", "nan"},      {"--noise", "2mm"},
        {"--pace", "/dev/x"},
    };
    for (const auto &extra : cases) {
        std::vector<std::string> args = {"sim"};
        args.insert(args.end(), extra.begin(), extra.end());
        RunResult run = runTool(args);
        // Status 2 marks a usage error, apart from the 1 of a failure while running.
        EXPECT_EQ(run.exitCode, 2) << extra[0] << " " << (extra.size() > 1 ? extra[1] : "");
        EXPECT_TRUE(run.out.empty()) << "no device path for a sensor that never ran";
    }
}

// The sensor times of a stream's scans, from its JSON lines.
std::vector<long long> sensorTimes(const std::string &jsonLines) {
    std::vector<long long> times;
    for (const std::string &line : split(jsonLines, '\n'))
        times.push_back(static_cast<long long>(json::parse(line).at("sensor_time_ms").number));
    return times;
}

// A measurement of the simulator comes at a real sensor's 10 scans a second
// unless asked otherwise: the scans are taken on its clock's 100 ms marks,
// so their time stamps lie whole periods apart (a scan missed while the
// host was busy skips one). --scan-period 0 sends each scan as soon as the
// last is out, far sooner than that.
TEST(SimCommandOptions, MeasuresAtARealSensorsPeriodUnlessToldOtherwise) {
    SimProcess real({});
    ASSERT_FALSE(real.path().empty());
    RunResult run = runTool({"scan", real.path(), "--count", "4", "--first", "384", "--last", "384", "--format", "json"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<long long> times = sensorTimes(run.out);
    ASSERT_EQ(times.size(), 4u);
    for (size_t k = 1; k < times.size(); ++k) {
        EXPECT_GE(times[k] - times[k - 1], 100) << "scan " << k;
        EXPECT_EQ((times[k] - times[0]) % 100, 0) << "scan " << k << " is off the 100 ms marks";
    }

    SimProcess fast({"--scan-period", "0"});
    ASSERT_FALSE(fast.path().empty());
    run = runTool({"scan", fast.path(), "--count", "4", "--first", "384", "--last", "384", "--format", "json"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<long long> unpaced = sensorTimes(run.out);
    ASSERT_EQ(unpaced.size(), 4u);
    EXPECT_LT(unpaced.back() - unpaced.front(), 300) << "three periods of a real sensor or more";
}

// A paced sensor with range noise still serves the room: every range ahead
// lies near the wall 3 m away, and not all of them on it.
TEST(SimCommandOptions, PacedNoisySensorServesTheRoomWithNoise) {
    SimProcess sim({"--pace", "--noise", "40"});
    ASSERT_FALSE(sim.path().empty());
    // Steps 374 to 394 are ten either side of 384, straight ahead, or about 3.5 degrees each way:
    // 21 values.
    RunResult scan = runTool({"scan", sim.path(), "--first", "374", "--last", "394", "--format", "csv"});
    ASSERT_EQ(scan.exitCode, 0) << scan.err;
    std::vector<int> ranges = csvRanges(scan.out);
    ASSERT_EQ(ranges.size(), 21u);
    int offWall = 0;
    for (int range : ranges) {
        // The margin is ten times the 40 given to --noise, wide enough for random values.
        EXPECT_NEAR(range, 3000, 400);
        offWall += range != 3000;
    }
    EXPECT_GT(offWall, 0) << "no noise on any range";
}

std::string writeFile(const std::string &name, const std::string &text) {
    // Made on the first call and shared by later ones, so callers need different names to keep
    // their files apart.
    static const testsupport::TempDir folder("rf-sim-command-");  // this process's own
    const std::string path = folder.file(name);
    std::ofstream(path) << text;
    return path;
}

// Two recorded scans over steps 100 to 109, with distinct ranges.
std::string recording() {
    std::string text;
    for (int scan = 0; scan < 2; ++scan) {
        text += "{\"scan\":" + std::to_string(scan) + ",\"group\":1,\"points\":[";
        // The range is 1000 * (scan + 1) + step: scan 0 gives 1100 to 1109, scan 1 gives 2100 to
        // 2109. A single value thus tells which scan and step it came from.
        for (int step = 100; step < 110; ++step)
            text += (step == 100 ? "" : ",") + std::string("{\"step\":") + std::to_string(step) +
                    ",\"range\":" + std::to_string(1000 * (scan + 1) + step) + "}";
        text += "]}\n";
    }
    return text;
}

TEST(SimReplay, ServesTheRecordedScansInTurn) {
    std::string file = writeFile("replay-two.jsonl", recording());
    SimProcess sim({"--replay", file});
    ASSERT_FALSE(sim.path().empty());
    // The window is two steps wider than the recording at each end, 14 values a scan, and asks for
    // one scan more than was recorded.
    RunResult run = runTool({"scan", sim.path(), "--first", "98", "--last", "111", "--count", "3", "--format", "csv"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::vector<int> expected;
    // After the last recorded scan the replay starts again with the first.
    for (int scan : {0, 1, 0}) {
        expected.insert(expected.end(), {0, 0});  // steps the recording lacks read 0
        for (int step = 100; step < 110; ++step) expected.push_back(1000 * (scan + 1) + step);
        expected.insert(expected.end(), {0, 0});
    }
    EXPECT_EQ(csvRanges(run.out), expected);
    EXPECT_EQ(sim.stopWith(SIGTERM), 0);
    std::remove(file.c_str());
}

TEST(SimReplay, ARecordingOfTheToolReplaysToTheSameValues) {
    RunResult recorded = runTool({"scan", "--group", "4", "--format", "json"});
    ASSERT_EQ(recorded.exitCode, 0) << recorded.err;
    std::string file = writeFile("replay-recorded.jsonl", recorded.out);
    // A second run without a device serves as reference; this works because the simulated ranges
    // are the same from run to run.
    RunResult original = runTool({"scan", "--group", "4", "--format", "csv"});
    SimProcess sim({"--replay", file});
    ASSERT_FALSE(sim.path().empty());
    RunResult replayed = runTool({"scan", sim.path(), "--group", "4", "--format", "csv"});
    ASSERT_EQ(replayed.exitCode, 0) << replayed.err;
    // Only ranges are compared, as the time columns differ between any two runs.
    EXPECT_EQ(csvRanges(replayed.out), csvRanges(original.out));
    std::remove(file.c_str());
}

TEST(SimReplay, AFileThatIsNoRecordingIsAUsageError) {
    std::string file = writeFile("replay-bad.jsonl", recording() + "{\"scan\":2,\"points\":[{\"step\":1}\n");
    RunResult run = runTool({"sim", "--replay", file});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(contains(run.err, ":3: not a recorded scan")) << run.err;
    EXPECT_TRUE(run.out.empty()) << "no device path for a sensor that never ran";
    std::remove(file.c_str());
}

}  // namespace

// Recordings between ROS and the program: what `rosbag record` takes from
// the node the program replays, and what the program records ROS's own
// tools read, both to the scene's values.
#include "NodeHarness.h"
#include "RosTestMain.h"

#include <SimSensor.h>
#include <TempDir.h>
#include <ToolProcess.h>
#include <scip.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <thread>

using namespace std::chrono_literals;
using testsupport::runToEnd;
using tooltest::RunResult;
using tooltest::ToolChild;

namespace {

// The "range" of every point of every JSON line the program wrote, a
// vector a scan.
std::vector<std::vector<int>> jsonRanges(const std::string &out) {
    // A plain text search, not a JSON parser. A line without the key still adds an empty vector,
    // so the size of the result is the number of lines.
    std::vector<std::vector<int>> scans;
    std::istringstream lines(out);
    std::string line;
    const std::string key = "\"range\":";
    while (std::getline(lines, line)) {
        std::vector<int> values;
        // atoi() stops at the first character after the number and the search goes on behind the
        // key, so "range":1000 followed by "range":0 gives {1000, 0}.
        for (size_t at = line.find(key); at != std::string::npos; at = line.find(key, at + key.size()))
            values.push_back(std::atoi(line.c_str() + at + key.size()));
        scans.push_back(values);
    }
    return scans;
}

// "messages:    N" of `rosbag info`.
int messagesIn(const std::string &info) {
    const size_t at = info.find("messages:");
    // 9 is the length of "messages:", and atoi() skips the blanks after it. A report without that
    // row gives -1, which no expected count equals.
    return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + 9);
}

}  // namespace

// Follows the scene through each hand-over: simulated sensor, ROS node, rosbag, then the program's
// replay, once within the scan command and once through a separate simulator process. Every stage
// has to end with the values the sensor started from.
TEST(RosBag, WhatRosbagRecordsFromTheNodeTheProgramReplays) {
    testsupport::TempDir folder("rf-ros-bag-");
    const std::string bag = folder.file("node.bag");
    sim::Config config;
    config.scanPeriodMs = 25;
    sim::Sensor sensor(config);
    sensor.start();
    // Publishes steps 300 to 468, 169 values a message, and has to stay alive while rosbag
    // records.
    rftest::NodeProcess node("recorded_laser", {"_port:=" + sensor.path(), "_first_step:=300", "_last_step:=468"});
    // With -l 7 rosbag ends by itself after seven messages; if none come, the 60 s limit applies.
    const auto recorded = runToEnd({"/usr/bin/rosbag", "record", "-l", "7", "-O", bag, "/scan"}, 60s);
    ASSERT_EQ(recorded.status.code, 0) << recorded.status << recorded.err;

    const auto info = runToEnd({"/usr/bin/rosbag", "info", bag}, 30s);
    ASSERT_EQ(info.status.code, 0) << info.err;
    EXPECT_EQ(messagesIn(info.out), 7) << info.out;
    EXPECT_NE(info.out.find("sensor_msgs/LaserScan"), std::string::npos) << info.out;

    // The built-in sensor serves the bag's scans, and the program scans them.
    const auto replayed = runToEnd({RF_TOOL_PATH, "scan", "--replay", bag, "--first", "300", "--last", "468",
                                    "--count", "7", "--format", "json"},
                                   30s);
    ASSERT_EQ(replayed.status.code, 0) << replayed.err;
    const auto scans = jsonRanges(replayed.out);
    ASSERT_EQ(scans.size(), 7u) << replayed.out.substr(0, 400);
    const std::vector<int> scene = sim::Sensor::sceneRanges(300, 468, 1, 3);
    // An exact comparison: LaserScan carries metres, and they have to come back as the same whole
    // millimetres.
    for (const auto &scan : scans) EXPECT_EQ(scan, scene);
    // Around the recorded steps the bag has nothing: no echo.
    const auto wider = runToEnd({RF_TOOL_PATH, "scan", "--replay", bag, "--first", "290", "--last", "478", "--format",
                                 "json"},
                                30s);
    ASSERT_EQ(wider.status.code, 0) << wider.err;
    const auto widerScans = jsonRanges(wider.out);
    ASSERT_EQ(widerScans.size(), 1u);
    // Steps 290 to 299 and 469 to 478 lie outside the recording: ten zeros, the 169 recorded
    // values, ten zeros, 189 in all.
    std::vector<int> expected(10, 0);
    expected.insert(expected.end(), scene.begin(), scene.end());
    expected.insert(expected.end(), 10, 0);
    EXPECT_EQ(widerScans.front(), expected);

    // `rangefinder sim --replay` serves the same bag on a pseudo-terminal.
    testsupport::ChildProcess server({RF_TOOL_PATH, "sim", "--replay", bag}, testsupport::linesOnOutput());
    // The server's first line of output is the path of its pseudo-terminal; waiting for it also
    // makes sure there is a device before the scan opens it.
    const std::string device = server.requireLine(30s);
    const auto served = runToEnd({RF_TOOL_PATH, "scan", device, "--first", "300", "--last", "468", "--count", "3",
                                  "--format", "json"},
                                 30s);
    ASSERT_EQ(served.status.code, 0) << served.err;
    const auto servedScans = jsonRanges(served.out);
    ASSERT_EQ(servedScans.size(), 3u) << served.out.substr(0, 400);
    for (const auto &scan : servedScans) EXPECT_EQ(scan, scene);
    // SIGTERM has to lead to an orderly exit with code 0, not to death by the signal.
    EXPECT_EQ(server.stop(SIGTERM, 30s).code, 0);
}

// The other direction: the program writes the bag, ROS's tools read it, and the program reads it
// back. Steps 100 to 399 in groups of three make 100 values a scan.
TEST(RosBag, WhatTheProgramRecordsRosReads) {
    testsupport::TempDir folder("rf-ros-bag-");
    const std::string bag = folder.file("program.bag");
    // The built-in simulated sensor, grouped, so that no value is lost in the
    // steps each message implies.
    const auto written =
        runToEnd({RF_TOOL_PATH, "scan", "--count", "5", "--first", "100", "--last", "399", "--group", "3",
                  "--format", "bag", "--output", bag},
                 60s);
    ASSERT_EQ(written.status.code, 0) << written.err;

    const auto info = runToEnd({"/usr/bin/rosbag", "info", bag}, 30s);
    ASSERT_EQ(info.status.code, 0) << info.err;
    EXPECT_EQ(messagesIn(info.out), 5) << info.out;
    EXPECT_NE(info.out.find("/scan"), std::string::npos) << info.out;

    // rostopic's own reading of the messages, as CSV: the header row names
    // the fields, the ranges last but for the empty intensities.
    const auto echoed = runToEnd({"/usr/bin/rostopic", "echo", "-b", bag, "-p", "/scan"}, 30s);
    ASSERT_EQ(echoed.status.code, 0) << echoed.err;
    // Empty fields between commas are kept as empty strings, so columns stay in step with their
    // names; a comma at the very end adds no field.
    auto split = [](const std::string &text) {
        std::vector<std::string> parts;
        std::istringstream in(text);
        for (std::string part; std::getline(in, part, ',');) parts.push_back(part);
        return parts;
    };
    std::istringstream rows(echoed.out);
    std::string header, row;
    ASSERT_TRUE(std::getline(rows, header));
    // Only the first message is checked field by field; the replay at the end compares all five.
    ASSERT_TRUE(std::getline(rows, row));
    const std::vector<std::string> names = split(header), values = split(row);
    // field() finds a position in the header and uses it in the row, which holds only while both
    // have the same length.
    ASSERT_EQ(names.size(), values.size());
    // Gives names.size() for a name that is not there; field() and the check for a surplus value
    // both rely on that.
    auto index = [&](const std::string &name) {
        return static_cast<size_t>(std::find(names.begin(), names.end(), name) - names.begin());
    };
    auto field = [&](const std::string &name) {
        if (index(name) < names.size()) return values[index(name)];
        ADD_FAILURE() << "no field " << name << " in " << header;
        return std::string();
    };
    const std::vector<int> scene = sim::Sensor::sceneRanges(100, 399, 3, 3);
    EXPECT_EQ(field("field.header.frame_id"), "laser");
    EXPECT_NEAR(std::stod(field("field.angle_min")), step2rad(100), 1e-6);
    // Each value stands for a group of three steps, so neighbouring values lie three step angles
    // apart.
    EXPECT_NEAR(std::stod(field("field.angle_increment")), 3 * (step2rad(1) - step2rad(0)), 1e-6);
    for (size_t i = 0; i < scene.size(); ++i) {
        const std::string got = field("field.ranges" + std::to_string(i));
        // A 0 means no echo and stands in the message as infinity; any other value is in metres,
        // so 1234 mm has to read 1.234.
        if (scene[i] == 0)
            EXPECT_EQ(got, "inf") << i;
        else
            EXPECT_NEAR(std::stod(got), scene[i] / 1000.0, 1e-6) << i;
    }
    // The 100 values are ranges0 to ranges99, so a column ranges100 must not exist.
    EXPECT_EQ(index("field.ranges" + std::to_string(scene.size())), names.size()) << "a value too many";

    const auto replayed = runToEnd({RF_TOOL_PATH, "scan", "--replay", bag, "--first", "100", "--last", "399", "--group",
                                    "3", "--count", "5", "--format", "json"},
                                   30s);
    ASSERT_EQ(replayed.status.code, 0) << replayed.err;
    const auto scans = jsonRanges(replayed.out);
    ASSERT_EQ(scans.size(), 5u);
    // Infinity has to come back as 0 for this to match the scene.
    for (const auto &scan : scans) EXPECT_EQ(scan, scene);
}

// A bag being recorded when the line is lost is closed whole: ROS's own
// tools read every scan the program says it recorded.
TEST(RosBag, ARecordingWhoseLineIsLostIsKeptWhole) {
    testsupport::TempDir folder("rf-ros-bag-");
    const std::string bag = folder.file("lost.bag");
    sim::Config config;
    config.scanPeriodMs = 25;
    sim::Sensor sensor(config);
    sensor.start();
    // With a count of 0 the scan goes on until the line fails, so the unplugging below is what
    // ends it.
    ToolChild tool({"scan", sensor.path(), "--count", "0", "--format", "bag", "--output", bag});
    const auto end = std::chrono::steady_clock::now() + 60s;
    // Waits for the sensor to have sent 20 scans, for 60 s at most. The program may have recorded
    // fewer by then, so the count checked later is the one it reports, not the sensor's.
    while (sensor.sentScans().size() < 20 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(20ms);
    ASSERT_GE(sensor.sentScans().size(), 20u) << "no scans came";
    sensor.unplug();
    const RunResult run = tool.finish(60);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    const std::string words = " scans recorded before the line failed";
    const size_t at = run.err.find(words);
    ASSERT_NE(at, std::string::npos) << run.err;
    // Walks back from the space before "scans" over the digits: with "23 scans recorded" it moves
    // two places and atoi() reads 23. If it does not move, no number stood there.
    size_t start = at;
    while (start > 0 && std::isdigit(static_cast<unsigned char>(run.err[start - 1]))) --start;
    ASSERT_LT(start, at) << run.err;
    const int recorded = std::atoi(run.err.c_str() + start);
    // Without this, a report of 0 and an empty bag would agree and prove nothing.
    EXPECT_GT(recorded, 0);

    const auto info = runToEnd({"/usr/bin/rosbag", "info", bag}, 30s);
    // rosbag info refuses a bag whose index was never written, so its success shows that the file
    // was properly closed after the line was lost.
    ASSERT_EQ(info.status.code, 0) << info.err;
    EXPECT_EQ(messagesIn(info.out), recorded) << info.out;
}

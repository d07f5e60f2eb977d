// A consumer that knows only ROS 2's message definition of LaserScan (its
// own IDL, tests/dds/ros2/) receives the publisher's scans as a ROS 2 node
// would: the topic, type name, QoS and type hash ROS 2 looks for, XCDR1
// samples, ranges in metres and the scan's estimated time as the stamp.
#include "DdsFixture.h"

#include <SimSensor.h>
#include <scip.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <sstream>

namespace ddstest {
namespace {

using namespace std::chrono_literals;

struct ListenedScan {
    std::string encapsulation;
    long long sec = 0;
    unsigned long nanosec = 0;
    std::string frame;
    float angleMin = 0, angleMax = 0, angleIncrement = 0, timeIncrement = 0, scanTime = 0, rangeMin = 0, rangeMax = 0;
    std::vector<float> ranges;
    unsigned intensities = 99;
};

ListenedScan parseScan(const std::string &line) {
    std::istringstream in(line);
    std::string word;
    ListenedScan s;
    size_t count = 0;
    in >> word >> s.encapsulation >> s.sec >> s.nanosec >> s.frame;
    const auto number = [&in] {
        std::string text;
        in >> text;
        return std::strtof(text.c_str(), nullptr);  // takes inf and nan as well
    };
    s.angleMin = number();
    s.angleMax = number();
    s.angleIncrement = number();
    s.timeIncrement = number();
    s.scanTime = number();
    s.rangeMin = number();
    s.rangeMax = number();
    in >> count;
    for (size_t i = 0; i < count; ++i) s.ranges.push_back(number());
    in >> s.intensities;
    return s;
}

// Runs the listener for `count` scans of rt/NAME; the scan lines it printed,
// and in `discovered` what it said of the other participants and writers.
std::vector<ListenedScan> listen(const std::string &name, int count, const std::string &bytesFile,
                                 std::vector<std::string> *discovered = nullptr) {
    testsupport::ChildProcess listener({ROS2_LISTENER_PATH, std::to_string(DdsLoopback::domain()), "rt/" + name,
                                        std::to_string(count), "60", bytesFile},
                                       testsupport::linesOnOutput());
    std::vector<ListenedScan> scans;
    while (scans.size() < static_cast<size_t>(count)) {
        const std::optional<std::string> line = listener.readLine(60s);
        if (!line) break;
        if (discovered != nullptr && (line->rfind("writer ", 0) == 0 || line->rfind("participant ", 0) == 0))
            discovered->push_back(*line);
        if (line->rfind("scan ", 0) == 0) scans.push_back(parseScan(*line));
    }
    listener.finish(30s);
    return scans;
}

using Ros2Consumer = DdsLoopback;

TEST_F(Ros2Consumer, GetsLaserScansInMetresStampedWithTheScansTime) {
    const std::string name = uniqueName("ros2");
    Collected records;
    auto subscriber = subscribe(name, records);
    Publisher publisher = publish(name, {"--frame-id", "base_scan"});
    std::vector<std::string> discovered;
    const std::vector<ListenedScan> scans = listen(name, 5, dir_.file("first.cdr"), &discovered);
    const auto received = records.waitFor(records.size() + 5, 30s);
    ASSERT_EQ(publisher.child->stop(SIGINT, 30s).code, 0);
    ASSERT_EQ(scans.size(), 5u) << publisher.errText();

    // What discovery told the listener of the writer: ROS 2's names, its
    // sensor-data profile, and the type hash of LaserScan in the user data.
    const std::string writer = "writer rt/" + name +
                               " sensor_msgs::msg::dds_::LaserScan_ best_effort 5 volatile "
                               "typehash=RIHS01_64c191398013af96509d518dac71d5164f9382553fce5c1f8cca5be7924bd828;";
    EXPECT_EQ(std::count(discovered.begin(), discovered.end(), writer), 1) << "writers and participants heard:\n"
                                                                           << ::testing::PrintToString(discovered);
    // ROS 2's participant user data, and the lease that outlasts a partition.
    EXPECT_GE(std::count(discovered.begin(), discovered.end(), "participant enclave=/; 60"), 1)
        << ::testing::PrintToString(discovered);

    const std::vector<int> scene = sim::Sensor::sceneRanges(44, 725, 1, 3);
    for (const ListenedScan &s : scans) {
        EXPECT_EQ(s.encapsulation, "0001") << "XCDR1, little-endian";
        EXPECT_EQ(s.frame, "base_scan");
        EXPECT_FLOAT_EQ(s.angleMin, static_cast<float>(step2rad(44)));
        EXPECT_FLOAT_EQ(s.angleMax, static_cast<float>(step2rad(725)));
        EXPECT_FLOAT_EQ(s.angleIncrement, static_cast<float>(2 * M_PI / 1024));
        EXPECT_FLOAT_EQ(s.scanTime, 0.1f);  // the simulated sensor's 600 turns a minute
        EXPECT_FLOAT_EQ(s.timeIncrement, static_cast<float>(0.1 / 1024));
        EXPECT_FLOAT_EQ(s.rangeMin, 0.02f);  // its parameter report: DMIN 20, DMAX 5600
        EXPECT_FLOAT_EQ(s.rangeMax, 5.6f);
        EXPECT_EQ(s.intensities, 0u);
        ASSERT_EQ(s.ranges.size(), scene.size());
        for (size_t i = 0; i < scene.size(); ++i) {
            if (scene[i] == 0) {
                EXPECT_TRUE(std::isinf(s.ranges[i]) && s.ranges[i] > 0) << "no echo at " << i << ": +Inf";
            } else {
                EXPECT_FLOAT_EQ(s.ranges[i], scene[i] / 1000.0f) << i;
            }
        }
        // The stamp is the scan's estimated time, which the full record of
        // the same scan carries too.
        const double stamp = s.sec + s.nanosec * 1e-9;
        bool matched = false;
        for (const auto &r : received) matched = matched || std::fabs(r.scan.hostTime - stamp) < 2e-6;
        EXPECT_TRUE(matched) << "stamp " << std::fixed << stamp << " is no record's time";
        timespec now;
        clock_gettime(CLOCK_REALTIME, &now);
        EXPECT_NEAR(stamp, now.tv_sec + now.tv_nsec * 1e-9, 30.0);
    }
}

// A sensor whose parameter report differs from the defaults: DMIN 60 mm,
// DMAX 3 m, 1200 turns a minute. The LaserScan's limits and times follow it.
TEST_F(Ros2Consumer, TheLimitsAndTimesComeFromTheSensorsParameterReport) {
    sim::Config config;
    config.scanPeriodMs = 100;
    sim::Sensor sensor(config);
    const auto reportLine = [](const std::string &text) { return text + ';' + sim::checkChar(text) + '\n'; };
    // The report's lines: echo, status, MODL, DMIN, DMAX, ARES, AMIN, AMAX, AFRT, SCAN.
    sensor.inject("PP",
                  sim::faults::chain({sim::faults::replaceLine(3, reportLine("DMIN:60")),
                                      sim::faults::replaceLine(4, reportLine("DMAX:3000")),
                                      sim::faults::replaceLine(9, reportLine("SCAN:1200"))}),
                  -1);
    sensor.start();
    const std::string name = uniqueName("report");
    Publisher publisher = publish(name, {sensor.path(), "--bitrate", "19200", "--protocol", "2"});
    const std::vector<ListenedScan> scans = listen(name, 2, dir_.file("report.cdr"));
    ASSERT_EQ(publisher.child->stop(SIGINT, 30s).code, 0) << publisher.errText();
    ASSERT_EQ(scans.size(), 2u) << publisher.errText();
    const std::vector<int> scene = sim::Sensor::sceneRanges(44, 725, 1, 3);
    for (const ListenedScan &s : scans) {
        EXPECT_FLOAT_EQ(s.rangeMin, 0.06f);
        EXPECT_FLOAT_EQ(s.rangeMax, 3.0f);
        EXPECT_FLOAT_EQ(s.scanTime, 0.05f);
        EXPECT_FLOAT_EQ(s.timeIncrement, static_cast<float>(0.05 / 1024));
        ASSERT_EQ(s.ranges.size(), scene.size());
        size_t beyond = 0;
        for (size_t i = 0; i < scene.size(); ++i) {
            if (scene[i] > 3000) {
                ++beyond;
                EXPECT_TRUE(std::isinf(s.ranges[i]) && s.ranges[i] > 0) << "beyond DMAX at " << i;
            } else if (scene[i] >= 60) {
                EXPECT_FLOAT_EQ(s.ranges[i], scene[i] / 1000.0f) << i;
            }
        }
        EXPECT_GT(beyond, 0u) << "the scene reaches beyond 3 m";
    }
}

}  // namespace
}  // namespace ddstest

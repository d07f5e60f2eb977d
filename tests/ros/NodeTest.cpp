// rangefinder_node against a real master and the simulated sensor, seen
// through a subscriber of the test's own: what it publishes, how its
// parameters change that, how it ends and how it rides out a lost line.
#include "NodeHarness.h"
#include "RosTestMain.h"

#include <SimSensor.h>
#include <TempDir.h>
#include <scip.h>

#include <diagnostic_msgs/DiagnosticArray.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <thread>

#include <unistd.h>

using namespace std::chrono_literals;
using rftest::NodeProcess;
using rftest::ScanListener;

namespace {

constexpr auto kFirstScansBound = 30s;  // connecting and the first scans on a busy machine

sim::Config streamingSensor() {
    sim::Config config;
    config.scanPeriodMs = 25;
    // Each block leaves up to 20 ms after its scan: stamps that were the
    // arrival times would be 10 ms late at the median.
    config.deliveryJitterMs = 20;
    return config;
}

// The scene as the node should publish it: metres, +Inf where no echo.
std::vector<float> sceneInMetres(int first, int last, int group, int chars = 3) {
    std::vector<float> metres;
    for (int mm : sim::Sensor::sceneRanges(first, last, group, chars))
        metres.push_back(mm == 0 ? std::numeric_limits<float>::infinity() : static_cast<float>(mm / 1000.0));
    return metres;
}

void expectRangesEqual(const std::vector<float> &expected, const std::vector<float> &got) {
    ASSERT_EQ(expected.size(), got.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        if (std::isinf(expected[i]))
            EXPECT_TRUE(std::isinf(got[i]) && got[i] > 0) << "value " << i << ": " << got[i];
        else
            EXPECT_NEAR(expected[i], got[i], 1e-6) << "value " << i;
    }
}

// Every DiagnosticStatus on /diagnostics from its construction on.
class DiagnosticsListener {
public:
    DiagnosticsListener() {
        ros::NodeHandle node;
        subscriber_ = node.subscribe<diagnostic_msgs::DiagnosticArray>(
            "/diagnostics", 100, [this](const diagnostic_msgs::DiagnosticArray::ConstPtr &array) {
                std::lock_guard<std::mutex> lock(mutex_);
                for (const auto &status : array->status) statuses_.push_back(status);
                changed_.notify_all();
            });
    }
    // Waits (bounded) for a status that `wanted` accepts.
    bool waitFor(const std::function<bool(const diagnostic_msgs::DiagnosticStatus &)> &wanted,
                 std::chrono::milliseconds bound) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, bound,
                                 [&] { return std::any_of(statuses_.begin(), statuses_.end(), wanted); });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<diagnostic_msgs::DiagnosticStatus> statuses_;
    ros::Subscriber subscriber_;
};

bool commandSent(const sim::Sensor &sensor, const std::string &command) {
    const auto commands = sensor.commands();
    return std::find(commands.begin(), commands.end(), command + "\n") != commands.end();
}

// Whether "QT" came after the last measurement the sensor was asked for.
bool stoppedAfterMeasuring(const sim::Sensor &sensor) {
    const auto commands = sensor.commands();
    auto last = std::find_if(commands.rbegin(), commands.rend(),
                             [](const std::string &command) { return command.rfind("MD", 0) == 0; });
    return last != commands.rend() && std::find(commands.rbegin(), last, "QT\n") != last;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Each message's stamp (less the offset) against the truth of its sequence
// number and the truth it lies nearest, from message `from` on: a clock
// that went wrong shows as stamps off their own truths, a miscount as
// stamps on another scan's.
std::string stampsAgainstTruths(const std::vector<sensor_msgs::LaserScan> &messages,
                                const std::vector<sim::ScanTruth> &truths, double offset, size_t from = 0) {
    std::string text = std::to_string(truths.size()) + " truths\n";
    for (size_t k = from; k < messages.size(); ++k) {
        const double stamp = messages[k].header.stamp.toSec() - offset;
        size_t nearest = 0;
        for (size_t t = 1; t < truths.size(); ++t)
            if (std::fabs(truths[t].hostRealtime - stamp) < std::fabs(truths[nearest].hostRealtime - stamp)) nearest = t;
        const uint32_t seq = messages[k].header.seq;
        char line[160];
        snprintf(line, sizeof line, "seq %u: %+.1f ms from its truth; nearest truth %zu (%+.1f ms)\n", seq,
                 seq < truths.size() ? (stamp - truths[seq].hostRealtime) * 1e3 : NAN, nearest,
                 truths.empty() ? NAN : (stamp - truths[nearest].hostRealtime) * 1e3);
        text += line;
    }
    return text;
}

}  // namespace

TEST(RosNode, PublishesTheSceneStampedWhenTakenAndNumberedByTheStream) {
    sim::Sensor sensor(streamingSensor());
    // Block 29 arrives broken (its first data line changed): the stream
    // loses it, and the sequence shows the gap.
    sensor.inject("MD", sim::faults::chain({}), 30);  // the command's reply and blocks 0 to 28 as they are
    sensor.inject("MD", sim::faults::corrupt(3, 5, '#'));
    sensor.start();
    ScanListener listener("laser_under_test");
    DiagnosticsListener diagnostics;
    NodeProcess node("laser_under_test", {"_port:=" + sensor.path()});
    const auto messages = listener.take(120, kFirstScansBound);
    ASSERT_GE(messages.size(), 120u) << node.process().err();
    const auto truths = sensor.truths();

    const std::vector<float> scene = sceneInMetres(44, 725, 1);
    std::vector<double> stampErrors;
    bool sawGap = false;
    for (size_t k = 0; k < messages.size(); ++k) {
        const sensor_msgs::LaserScan &scan = messages[k];
        SCOPED_TRACE("message " + std::to_string(k));
        if (k > 0) {
            const uint32_t gap = messages[k - 1].header.seq == 28 ? 2 : 1;
            EXPECT_EQ(scan.header.seq, messages[k - 1].header.seq + gap);
            if (gap == 2 && scan.header.seq == 30) sawGap = true;
        }
        EXPECT_EQ(scan.header.frame_id, "laser");
        // REP 103: 0 ahead, counter-clockwise; the library's steps.
        EXPECT_FLOAT_EQ(scan.angle_min, static_cast<float>(step2rad(44)));
        EXPECT_FLOAT_EQ(scan.angle_max, static_cast<float>(step2rad(725)));
        EXPECT_FLOAT_EQ(scan.angle_increment, static_cast<float>(2 * M_PI / 1024));
        // The simulated sensor turns at 600 rpm, 1024 steps a turn, and
        // measures 20 mm to 5.6 m (its parameter report).
        EXPECT_FLOAT_EQ(scan.scan_time, 0.1f);
        EXPECT_FLOAT_EQ(scan.time_increment, static_cast<float>(0.1 / 1024));
        EXPECT_FLOAT_EQ(scan.range_min, 0.02f);
        EXPECT_FLOAT_EQ(scan.range_max, 5.6f);
        EXPECT_TRUE(scan.intensities.empty());
        if (k < 3) expectRangesEqual(scene, scan.ranges);
        // The stream's sequence k is the k-th scan the sensor took.
        ASSERT_LT(scan.header.seq, truths.size());
        const sim::ScanTruth &truth = truths[scan.header.seq];
        if (truth.hostMonotonic < truths.front().hostMonotonic + 2.0) continue;  // the estimate settles
        stampErrors.push_back(std::fabs(scan.header.stamp.toSec() - truth.hostRealtime) * 1e3);
    }
    ASSERT_GT(stampErrors.size(), 20u);
    EXPECT_TRUE(sawGap) << "messages from seq " << messages.front().header.seq;
    // The link's health, once a second: streaming, the lost block counted.
    EXPECT_TRUE(diagnostics.waitFor(
        [](const diagnostic_msgs::DiagnosticStatus &status) {
            auto value = [&](const std::string &key) {
                for (const auto &pair : status.values)
                    if (pair.key == key) return pair.value;
                return std::string();
            };
            return status.name == "/laser_under_test: laser" && status.message == "streaming" &&
                   status.level == diagnostic_msgs::DiagnosticStatus::OK && value("lost blocks") == "1" &&
                   value("protocol") == "SCIP2" && std::stoi("0" + value("scans published")) > 30;
        },
        kFirstScansBound));
    EXPECT_NE(node.process().err().find("scan 29 lost"), std::string::npos) << node.process().err();
    // The stream's estimate is within a millisecond or two of the truth;
    // the arrivals are 10 ms late at the median and up to 20 ms.
    EXPECT_LT(median(stampErrors), 5.0) << stampsAgainstTruths(messages, truths, 0, messages.size() - 5);
    EXPECT_LT(*std::max_element(stampErrors.begin(), stampErrors.end()), 50.0);
}

TEST(RosNode, ParametersShapeWhatIsPublished) {
    // The steps whose angles lie in [low, high], found one by one.
    auto stepsWithin = [](double low, double high) {
        int first = -1, last = -1;
        for (int step = 0; step < 1024; ++step) {
            if (step2rad(step) < low - 1e-9 || step2rad(step) > high + 1e-9) continue;
            if (first < 0) first = step;
            last = step;
        }
        return std::make_pair(first, last);
    };
    const auto cropped = stepsWithin(-1.0, 0.5);
    struct Case {
        const char *name;
        std::vector<std::string> parameters;
        int first, last, group;
        std::string frame;
        double offset;
        double scanTime;
        bool timeSync = true;  // the sensor's clock read in its time-adjust mode first
    };
    const Case cases[] = {
        {"angles cropped inwards to whole steps", {"_angle_min:=-1.0", "_angle_max:=0.5"},
         cropped.first, cropped.second, 1, "laser", 0, 0.1},
        {"steps, grouped by three", {"_first_step:=300", "_last_step:=500", "_group:=3"}, 300, 500, 3, "laser", 0, 0.1},
        {"a field wider than the sensor's is its field", {"_angle_min:=-3.14", "_angle_max:=3.14"}, 44, 725, 1,
         "laser", 0, 0.1},
        {"frame and time offset", {"_frame_id:=front_laser", "_time_offset:=0.25"}, 44, 725, 1, "front_laser", 0.25,
         0.1},
        {"every other scan", {"_interval:=1"}, 44, 725, 1, "laser", 0, 0.2},
        {"without reading the clock first", {"_time_sync:=false"}, 44, 725, 1, "laser", 0, 0.1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        sim::Sensor sensor(streamingSensor());
        sensor.start();
        // A name of its own: the master keeps a node's private parameters.
        const std::string name = "shaped_laser_" + std::to_string(&c - cases);
        ScanListener listener(name);
        std::vector<std::string> parameters = c.parameters;
        parameters.push_back("_port:=" + sensor.path());
        NodeProcess node(name, parameters);
        const auto messages = listener.take(40, kFirstScansBound);
        ASSERT_GE(messages.size(), 40u) << node.process().err() << node.process().out();
        const auto truths = sensor.truths();
        const sensor_msgs::LaserScan &scan = messages.back();
        EXPECT_EQ(scan.header.frame_id, c.frame);
        EXPECT_FLOAT_EQ(scan.angle_min, static_cast<float>(step2rad(c.first)));
        EXPECT_FLOAT_EQ(scan.angle_increment, static_cast<float>(c.group * 2 * M_PI / 1024));
        EXPECT_FLOAT_EQ(scan.scan_time, static_cast<float>(c.scanTime));
        EXPECT_FLOAT_EQ(scan.time_increment, static_cast<float>(c.group * 0.1 / 1024));
        expectRangesEqual(sceneInMetres(c.first, c.last, c.group), scan.ranges);
        EXPECT_FLOAT_EQ(scan.angle_max,
                        static_cast<float>(step2rad(c.first + c.group * (static_cast<int>(scan.ranges.size()) - 1))));
        // The sensor was asked for what the messages show.
        char command[32];
        snprintf(command, sizeof command, "MD%04d%04d%02d%d00", c.first, c.last, c.group, c.scanTime > 0.15 ? 1 : 0);
        EXPECT_TRUE(commandSent(sensor, command)) << command;
        const auto commands = sensor.commands();
        EXPECT_EQ(std::any_of(commands.begin(), commands.end(),
                              [](const std::string &line) { return line.rfind("TM", 0) == 0; }),
                  c.timeSync);
        // Stamps still follow the truth, shifted by the offset (the
        // sensor's own count of scans runs on through those it skips).
        if (c.scanTime > 0.15) continue;
        ASSERT_LT(scan.header.seq, truths.size());
        EXPECT_NEAR(scan.header.stamp.toSec() - truths[scan.header.seq].hostRealtime, c.offset, 0.05)
            << stampsAgainstTruths(messages, truths, c.offset) << node.process().err();
    }
}

TEST(RosNode, ASensorOfTheOlderProtocolIsPublishedWithTheDefaults) {
    sim::Config config = streamingSensor();
    config.protocol = 1;
    sim::Sensor sensor(config);
    sensor.start();
    ScanListener listener("older_laser");
    NodeProcess node("older_laser", {"_port:=" + sensor.path()});
    const auto messages = listener.take(5, kFirstScansBound);
    ASSERT_GE(messages.size(), 5u) << node.process().err();
    const sensor_msgs::LaserScan &scan = messages.back();
    // No parameter report: the field 44 to 725, 600 rpm; 2 characters a
    // value carry no more than 4095 mm.
    EXPECT_FLOAT_EQ(scan.angle_min, static_cast<float>(step2rad(44)));
    EXPECT_FLOAT_EQ(scan.range_max, 4.095f);
    EXPECT_FLOAT_EQ(scan.scan_time, 0.1f);
    expectRangesEqual(sceneInMetres(44, 725, 1, 2), scan.ranges);
    EXPECT_EQ(scan.header.seq, messages[messages.size() - 2].header.seq + 1);
    node.process().signal(SIGINT);
    EXPECT_EQ(node.process().finish(20s).code, 0);
    EXPECT_FALSE(sensor.laserOn());  // "L0"
}

TEST(RosNode, EndingTheNodeTurnsTheLaserOff) {
    struct Case {
        const char *name;
        bool byRosnode;  // else SIGINT, as roslaunch sends
    };
    for (const Case &c : {Case{"SIGINT", false}, Case{"rosnode kill", true}}) {
        SCOPED_TRACE(c.name);
        sim::Sensor sensor(streamingSensor());
        sensor.start();
        const std::string name = c.byRosnode ? "killed_laser" : "interrupted_laser";
        ScanListener listener(name);
        NodeProcess node(name, {"_port:=" + sensor.path()});
        ASSERT_GE(listener.take(5, kFirstScansBound).size(), 5u) << node.process().err();
        ASSERT_TRUE(sensor.laserOn());
        if (c.byRosnode) {
            const auto killed = testsupport::runToEnd({"/usr/bin/rosnode", "kill", "/" + name}, 30s);
            EXPECT_EQ(killed.status.code, 0) << killed.err;
        } else {
            node.process().signal(SIGINT);
        }
        const testsupport::ExitStatus status = node.process().finish(20s);
        EXPECT_EQ(status.code, 0) << status << "\n" << node.process().err();
        EXPECT_TRUE(stoppedAfterMeasuring(sensor));
        EXPECT_FALSE(sensor.laserOn());
    }
}

TEST(RosNode, ALostLineIsReportedAndConnectedAgain) {
    testsupport::TempDir folder("rf-ros-line-");
    const std::string link = folder.file("laser");
    auto pointTo = [&](const std::string &device) {
        // A new link renamed over the old one, as udev replaces its links.
        const std::string fresh = link + ".new";
        ASSERT_EQ(symlink(device.c_str(), fresh.c_str()), 0);
        ASSERT_EQ(rename(fresh.c_str(), link.c_str()), 0);
    };
    auto first = std::make_unique<sim::Sensor>(streamingSensor());
    first->start();
    pointTo(first->path());
    ScanListener listener("replugged_laser");
    NodeProcess node("replugged_laser", {"_port:=" + link});
    ASSERT_GE(listener.take(5, kFirstScansBound).size(), 5u) << node.process().err();

    // The link goes with the device, as udev removes its links: the pty's
    // number is free then for any other program's pty.
    first->unplug();
    ASSERT_EQ(unlink(link.c_str()), 0);
    ASSERT_TRUE(node.process().waitUntil(
        [&](const std::string &) { return node.process().err().find("is lost") != std::string::npos; }, 20s))
        << node.process().err();
    EXPECT_NE(node.process().err().find("WARN"), std::string::npos) << node.process().err();
    // Nothing is on the line now: the node keeps trying.
    std::this_thread::sleep_for(1500ms);
    EXPECT_TRUE(node.process().running());

    sim::Sensor second(streamingSensor());
    second.start();
    pointTo(second.path());
    listener.clear();
    const auto after = listener.take(5, kFirstScansBound);
    ASSERT_GE(after.size(), 5u) << node.process().err();
    expectRangesEqual(sceneInMetres(44, 725, 1), after.back().ranges);
    EXPECT_TRUE(second.laserOn()) << node.process().err();
    node.process().signal(SIGINT);
    EXPECT_EQ(node.process().finish(20s).code, 0);
    EXPECT_FALSE(second.laserOn()) << node.process().err() << node.process().out() << [&] {
        std::string all;
        for (const std::string &command : second.received()) all += command == "\n" ? "|" : command;
        return all;
    }();
}

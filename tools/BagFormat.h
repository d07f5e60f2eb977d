// Recordings as ROS 1 bags: one sensor_msgs/LaserScan message a scan on
// the topic /scan, so that a recording moves between the program and ROS
// (rosbag play, rosbag info, rviz) both ways.
#ifndef RANGEFINDER_TOOLS_BAGFORMAT_H
#define RANGEFINDER_TOOLS_BAGFORMAT_H

#include "Output.h"

#include <Scan.h>

#include <SimSensor.h>
#include <scip.h>

#include <memory>
#include <string>
#include <vector>

namespace rosbag {
class Bag;
}

namespace cli {

// The topic the program writes its scans on.
extern const char *const kBagTopic;

class BagRecording {
public:
    // Opens a bag in the output's (temporary) file; OutputError when the
    // output is no regular file (a bag is written with seeks) or can't be
    // opened as a bag.
    explicit BagRecording(const OutputFile &output);
    ~BagRecording();
    BagRecording(const BagRecording &) = delete;
    BagRecording &operator=(const BagRecording &) = delete;

    // Reads the sensor's sensor (its parameter report) that the messages
    // carry; before the first scan.
    void describe(tPort *port);
    // A message for the scan, recorded at the time its block arrived;
    // OutputError when the bag can't be written.
    void write(const Scan &scan);
    // Writes the bag's index; before the output is committed.
    void close();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Whether the file begins as a ROS 1 bag does.
bool isBagFile(const std::string &path);

// The LaserScan messages of a bag (on any topic), in the order of their
// record times, as the scans the simulated sensor serves: each value at
// the step its angle falls on, in millimetres, no echo (+Inf) as 0 and
// the other codes as 1. UsageError naming the file when it can't be read
// as a bag, holds no LaserScan message, or one whose steps or ranges no
// scan can carry.
std::vector<sim::RecordedScan> loadBagReplay(const std::string &path);

}  // namespace cli

#endif

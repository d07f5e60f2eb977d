/*
 * Writes scans into a ROS bag and reads the LaserScan messages of a bag back as recorded scans for
 * replay. A recording is opened on the output's own descriptor, given the sensor's parameters by
 * describe(), fed by write() and ended by close(), with Impl carrying the parameters from one call
 * to the next. Failures of the bag library are turned into OutputError when writing and UsageError
 * when reading.
 */
#include "BagFormat.h"

#include <Errors.h>

#include <LaserScanMessage.h>
#include <SensorParameters.h>

#include <rosbag/bag.h>
#include <rosbag/view.h>

#include <sys/stat.h>

#include <cstring>
#include <fstream>

namespace cli {

// The extern declaration in the header gives this constant external linkage; a const at namespace
// scope would otherwise be local to its file.
const char *const kBagTopic = "/scan";

// Keeps the rosbag types out of the header. The path is a copy, used for error messages after
// construction.
struct BagRecording::Impl {
    rosbag::Bag bag;
    cli::SensorParameters sensor;
    rosnode::MessageLabel label;
    std::string path;
};

BagRecording::BagRecording(const OutputFile &output) : impl_(std::make_unique<Impl>()) {
    impl_->path = output.path();
    const int fd = fileno(output.stream());
    struct stat status;
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
        throw OutputError("a bag is written to a file that can be read back and forth, not to " + output.path());
    // The library opens files by name: the output's own (temporary) file
    // under the name of its descriptor, so that committing the output
    // renames the finished bag into place as any other format.
    try {
        // For descriptor 5 this opens "/proc/self/fd/5", which on Linux leads to the same file, so
        // the descriptor must still be open here.
        impl_->bag.open("/proc/self/fd/" + std::to_string(fd), rosbag::bagmode::Write);
    } catch (const rosbag::BagException &error) {
        throw OutputError("cannot write a bag to " + output.path() + ": " + error.what());
    }
}

// Defined here because unique_ptr needs the complete Impl to delete it.
BagRecording::~BagRecording() = default;

void BagRecording::describe(tPort *port) {
    impl_->sensor = readSensorParameters(port);
}

void BagRecording::write(const Scan &scan) {
    try {
        impl_->bag.write(kBagTopic, ros::Time(scan.arrivalTime), rosnode::laserScanOf(scan, impl_->sensor, impl_->label));
    } catch (const rosbag::BagException &error) {
        throw OutputError("cannot write " + impl_->path + ": " + error.what());
    }
}

void BagRecording::close() {
    try {
        // Closing explicitly lets a failure to finish the bag reach the caller as an OutputError.
        impl_->bag.close();
    } catch (const rosbag::BagException &error) {
        throw OutputError("cannot write " + impl_->path + ": " + error.what());
    }
}

bool isBagFile(const std::string &path) {
    static const char kMagic[] = "#ROSBAG V2.0\n";
    std::ifstream in(path, std::ios::binary);
    // Leaves out the terminating null of kMagic, so 13 bytes are compared. A file that is shorter
    // or can't be opened fails the read and counts as no bag.
    char start[sizeof kMagic - 1] = {};
    return in.read(start, sizeof start) && std::memcmp(start, kMagic, sizeof start) == 0;
}

std::vector<sim::RecordedScan> loadBagReplay(const std::string &path) {
    constexpr int kStepsPerTurn = 1024;
    constexpr int kMaxRange = 262143;  // what 3 characters a value carry
    std::vector<sim::RecordedScan> scans;
    try {
        rosbag::Bag bag(path, rosbag::bagmode::Read);
        // Selects by message type, so the topic does not matter.
        rosbag::View view(bag, rosbag::TypeQuery(ros::message_traits::datatype<sensor_msgs::LaserScan>()));
        for (const rosbag::MessageInstance &message : view) {
            const sensor_msgs::LaserScan::ConstPtr laser = message.instantiate<sensor_msgs::LaserScan>();
            if (!laser) continue;
            const Scan scan = rosnode::scanOf(*laser);
            // Numbers the scans accepted so far, from 0; a message skipped above is not counted.
            const std::string where = path + ": message " + std::to_string(scans.size()) + " ";
            sim::RecordedScan recorded;
            recorded.group = scan.group;
            for (size_t i = 0; i < scan.ranges.size(); ++i) {
                // The position in the message becomes a step of the turn, which must lie in 0 to
                // 1023. One value outside refuses the whole bag instead of being dropped.
                const int step = id2step(scan.first, scan.group, static_cast<int>(i));
                if (step < 0 || step >= kStepsPerTurn)
                    throw UsageError(where + "has a value at step " + std::to_string(step) + ", outside the turn");
                if (scan.ranges[i] < 0 || scan.ranges[i] > kMaxRange)
                    throw UsageError(where + "has a range of " + std::to_string(scan.ranges[i]) +
                                     " mm, which no scan carries");
                recorded.values.push_back({step, scan.ranges[i]});
            }
            scans.push_back(std::move(recorded));
        }
    } catch (const rosbag::BagException &error) {
        throw UsageError("cannot read " + path + " as a bag: " + error.what());
    }
    if (scans.empty()) throw UsageError(path + " holds no sensor_msgs/LaserScan message");
    return scans;
}

}  // namespace cli

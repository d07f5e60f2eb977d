// A scan as the two DDS types carry it: ROS 2's LaserScan, in metres, and
// the project's full record (RangeScan.idl), with the raw values. The
// samples borrow their owner's memory and stay valid until its next fill().
#ifndef RANGEFINDER_DDS_MESSAGES_H
#define RANGEFINDER_DDS_MESSAGES_H

#include "Ros2LaserScan.h"
#include "RangeScan.h"

#include <Scan.h>
#include <SensorParameters.h>

#include <string>
#include <vector>

namespace rfdds {

class LaserScanMessage {
public:
    LaserScanMessage();
    // The stamp from the estimated host time, the rest as
    // cli::laserScanFields() gives it.
    void fill(const cli::Scan &scan, const cli::SensorParameters &sensor, const std::string &frameId);
    const sensor_msgs_msg_dds__LaserScan_ &sample() const { return sample_; }

private:
    sensor_msgs_msg_dds__LaserScan_ sample_;
    std::string frameId_;
    std::vector<float> ranges_;
};

class RecordMessage {
public:
    RecordMessage();
    void fill(const cli::Scan &scan, const std::string &device);
    const RangeFinder_Scan &sample() const { return sample_; }

private:
    RangeFinder_Scan sample_;
    std::string device_;
    std::vector<int32_t> ranges_;
    std::vector<uint8_t> errorCodes_;  // bool is one byte in the generated type
};

// A record as the program's scans hold it (index 0, arrival on this host's
// monotonic clock left 0).
cli::Scan scanOf(const RangeFinder_Scan &record);

// Seconds since the Epoch as the two halves the types carry.
builtin_interfaces_msg_dds__Time_ rosTime(double seconds);
struct RTC_Time recordTime(double seconds);
double secondsOf(const struct RTC_Time &time);

}  // namespace rfdds

#endif

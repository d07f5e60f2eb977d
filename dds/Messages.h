// A scan as the two DDS types carry it: ROS 2's LaserScan, in metres, and
// the project's full record (RangeScan.idl), with the raw values. The
// samples borrow their owner's memory and stay valid until its next fill().
#ifndef RANGEFINDER_DDS_MESSAGES_H
#define RANGEFINDER_DDS_MESSAGES_H

#include "Ros2LaserScan.h"
#include "RangeScan.h"

#include <Scan.h>

#include <string>
#include <vector>

namespace rfdds {

// What a LaserScan says of the sensor beside the values: its rated
// distances and how long a turn takes. The defaults are those of the
// simulated sensor and of a sensor that gives no parameters (SCIP1).
struct SensorGeometry {
    double rangeMinMetres = 0.02;
    double rangeMaxMetres = 5.6;
    double scanTimeSeconds = 0.1;  // one turn
    int stepsPerTurn = 1024;
};

// One raw value in metres, as ROS 2's REP 117 asks: +Inf where the sensor
// saw no echo (error code 0) or a distance beyond its rated range, -Inf for
// a distance below the rated range (too near to measure), NaN for its other
// error codes (1 to 19: a measurement it flags as failed) and for a value
// that could not be decoded (-1).
float rangeInMetres(int millimetres, const SensorGeometry &geometry);

class LaserScanMessage {
public:
    LaserScanMessage();
    // Angles from the steps (step2rad), the stamp from the estimated host
    // time; range_max no more than `chars` characters a value can carry.
    void fill(const cli::Scan &scan, const SensorGeometry &geometry, const std::string &frameId);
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

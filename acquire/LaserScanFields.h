// What a LaserScan message (ROS 1's or ROS 2's) says beside its values:
// where they lie, when, and within which limits, from the scan and the
// sensor's parameter report; and the values themselves in metres.
#ifndef RANGEFINDER_ACQUIRE_LASERSCANFIELDS_H
#define RANGEFINDER_ACQUIRE_LASERSCANFIELDS_H

#include "Scan.h"
#include "SensorParameters.h"

#include <vector>

namespace cli {

struct LaserScanFields {
    double angleMin = 0;        // rad, the first value's; 0 ahead, positive to the left
    double angleMax = 0;        // rad, the last value's
    double angleIncrement = 0;  // rad between two values
    double timeIncrement = 0;   // s between two values
    double scanTime = 0;        // s between two scans sent
    double rangeMin = 0;        // m, the sensor's DMIN
    double rangeMax = 0;        // m, its DMAX, no farther than `chars` characters a value carry
};

// `interval`: the scans the sensor skips between two it sends (0: none).
LaserScanFields laserScanFields(const Scan &scan, const SensorParameters &sensor, int interval = 0);

// Sets the fields into a LaserScan message of either ROS's types, which
// name them alike and hold them as floats.
template <class Message>
void setLaserScanFields(Message &message, const LaserScanFields &fields) {
    message.angle_min = static_cast<float>(fields.angleMin);
    message.angle_max = static_cast<float>(fields.angleMax);
    message.angle_increment = static_cast<float>(fields.angleIncrement);
    message.time_increment = static_cast<float>(fields.timeIncrement);
    message.scan_time = static_cast<float>(fields.scanTime);
    message.range_min = static_cast<float>(fields.rangeMin);
    message.range_max = static_cast<float>(fields.rangeMax);
}

// The scan's values in metres within the fields' limits, as rangeInMetres()
// gives them (REP 117's +Inf, -Inf and NaN).
void rangesInMetres(const Scan &scan, const LaserScanFields &fields, std::vector<float> &metres);

}  // namespace cli

#endif

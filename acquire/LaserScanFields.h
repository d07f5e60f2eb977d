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

// The scan's values in metres within the fields' limits, as rangeInMetres()
// gives them (REP 117's +Inf, -Inf and NaN).
void rangesInMetres(const Scan &scan, const LaserScanFields &fields, std::vector<float> &metres);

}  // namespace cli

#endif

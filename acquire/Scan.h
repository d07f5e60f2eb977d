// A scan as every part above the library hands it on (the program's
// writers and recordings, the view, publish and subscribe, DDS and ROS):
// the range values with where they lie and when they were taken.
#ifndef RANGEFINDER_ACQUIRE_SCAN_H
#define RANGEFINDER_ACQUIRE_SCAN_H

#include <scip.h>  // SCIP_RANGE_ERROR_BELOW: the values below it are error codes

#include <string>
#include <vector>

namespace cli {

struct Scan {
    std::string device;                 // the sensor's device path; empty where the source names none
    int index = 0;                      // 0 for the first scan of a run
    int protocol = 2;                   // 1 or 2
    int first = 0;                      // step of ranges[0]
    int last = 0;                       // the scan's last step
    int group = 1;                      // steps per value
    int chars = 3;                      // characters per value on the line
    unsigned long long sequence = 0;    // the stream's block number, lost ones counted: a gap is a lost scan
    unsigned long long sensorTime = 0;  // the sensor's time stamp in ms, unwrapped (SCIP1: none, 0)
    double hostTime = 0;                // seconds since the Epoch when the sensor took it (estimated)
    double arrivalTime = 0;             // seconds since the Epoch when its block arrived (at the publisher)
    double arrivalMonotonic = 0;        // the same instant on CLOCK_MONOTONIC, seconds
    std::vector<int> ranges;            // millimetres, one a group; -1 where undecodable; below
                                        // SCIP_RANGE_ERROR_BELOW the sensor's error codes
};

// One value of a scan, placed: angle 0 is the sensor's heading, angles grow
// to the left; x points ahead and y to the left, in millimetres.
struct Point {
    int step;
    double rad;
    double deg;
    int range;
    double x;
    double y;
    bool valid;  // a distance, not one of the sensor's error codes
};

Point pointOf(const Scan &scan, int position);

}  // namespace cli

#endif

// A raw range value in metres as ROS's REP 117 asks, for every message
// that carries ranges in metres (the ROS 1 and ROS 2 LaserScans).
#ifndef RANGEFINDER_ACQUIRE_RANGEINMETRES_H
#define RANGEFINDER_ACQUIRE_RANGEINMETRES_H

namespace cli {

// +Inf where the sensor saw no echo (error code 0) or a distance beyond
// the rated range, -Inf for a distance below it (too near to measure), NaN
// for the other error codes (1 to 19: a measurement the sensor flags as
// failed) and for a value that could not be decoded (-1).
float rangeInMetres(int millimetres, double rangeMinMetres, double rangeMaxMetres);

// The largest range, in millimetres, that `chars` characters a value carry
// (4095 for 2, 262143 for 3): a scan's rated range goes no farther.
int largestRangeMm(int chars);

}  // namespace cli

#endif

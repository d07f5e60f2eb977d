// A scan as Foxglove's foxglove.LaserScan message, in its JSON encoding,
// with the JSON Schema that describes it: what a recording's LaserScan
// channel and the live view's Foxglove clients both carry.
//
// Ranges are in metres at equally spaced bearings from start_angle to
// end_angle (0 straight ahead, counterclockwise positive, as the program's
// angles are). The sensor's error codes (below 20 mm) carry no distance and
// are written as 0, a range no echo gives; the project's own record
// keeps each code. The sensor gives no intensities: the list is empty.
#ifndef RANGEFINDER_FOXGLOVE_LASERSCAN_H
#define RANGEFINDER_FOXGLOVE_LASERSCAN_H

#include <Scan.h>

#include <cstdint>
#include <string>

namespace foxglove {

extern const char kLaserScanSchemaName[];  // "foxglove.LaserScan"
// The JSON Schema of the message, for a channel whose schema encoding is
// "jsonschema" and message encoding "json".
const std::string &laserScanJsonSchema();

// The frame the scans are given in unless asked otherwise.
extern const char kDefaultFrameId[];  // "laser"

// A time in seconds since the Epoch as Foxglove's {sec, nsec}, and in
// nanoseconds; times before the Epoch read 0.
struct Time {
    uint64_t sec = 0;
    uint32_t nsec = 0;
    uint64_t nanoseconds() const { return sec * 1000000000ull + nsec; }
};
Time timeOf(double seconds);

// Appends the message for `scan` (stamped with its host time) to `out`.
void appendLaserScanJson(std::string &out, const cli::Scan &scan, const std::string &frameId = kDefaultFrameId);

}  // namespace foxglove

#endif

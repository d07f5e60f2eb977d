/*
 * Converts scans to LaserScan messages and back, keeping no state between calls. On the way out
 * the fields are worked out once and both the header values and the ranges follow from them. The
 * way back needs only step2rad(), not the sensor's parameters, but merges the error codes other
 * than no echo.
 */
#include "LaserScanMessage.h"

#include <LaserScanFields.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace rosnode {

namespace {

// The angle between two neighbouring steps, as the library places them.
double radiansPerStep() { return step2rad(1) - step2rad(0); }

// The code a value that stands for no echo carries.
constexpr int kNoEchoCode = 0;
// The code that stands for every other error once it is a NaN.
constexpr int kOtherErrorCode = 1;

}  // namespace

sensor_msgs::LaserScan laserScanOf(const cli::Scan &scan, const cli::SensorParameters &sensor,
                                   const MessageLabel &label) {
    sensor_msgs::LaserScan message;
    message.header.seq = static_cast<uint32_t>(scan.sequence);
    message.header.stamp.fromSec(scan.hostTime + label.timeOffset);
    message.header.frame_id = label.frameId;
    const cli::LaserScanFields fields = cli::laserScanFields(scan, sensor, label.interval);
    cli::setLaserScanFields(message, fields);
    cli::rangesInMetres(scan, fields, message.ranges);
    return message;
}

cli::Scan scanOf(const sensor_msgs::LaserScan &message, int protocol) {
    cli::Scan scan;
    const double perStep = radiansPerStep();
    // Angle 0 lies on this step: with 1024 steps a turn, step2rad(0) is -384 steps' worth, which
    // gives 384.
    const int front = static_cast<int>(std::lround(-step2rad(0) / perStep));
    scan.protocol = protocol;
    scan.chars = protocol == 1 ? 2 : 3;
    scan.sequence = message.header.seq;
    scan.hostTime = message.header.stamp.toSec();
    scan.arrivalTime = scan.hostTime;
    // An increment that rounds to 0 or less counts as group 1.
    scan.group = std::max(1, static_cast<int>(std::lround(message.angle_increment / perStep)));
    scan.first = static_cast<int>(std::lround(message.angle_min / perStep)) + front;
    const int count = static_cast<int>(message.ranges.size());
    // The last value covers a whole group: first 44, group 3 and 2 values give 47 + 3 - 1 = 49.
    scan.last = count == 0 ? scan.first : id2step(scan.first, scan.group, count - 1) + scan.group - 1;
    scan.ranges.reserve(message.ranges.size());
    for (float metres : message.ranges) {
        // Only +Inf means no echo; -Inf and NaN fall through to the next branch.
        if (std::isinf(metres) && metres > 0)
            scan.ranges.push_back(kNoEchoCode);
        else if (!std::isfinite(metres))
            scan.ranges.push_back(kOtherErrorCode);
        else
            scan.ranges.push_back(static_cast<int>(std::lround(metres * 1000.0)));
    }
    return scan;
}

}  // namespace rosnode

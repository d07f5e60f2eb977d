// Scans as sensor_msgs/LaserScan messages, and back.
//
// Angles follow REP 103: radians, 0 straight ahead, growing counter-
// clockwise (to the left), as the library places steps. Ranges are metres,
// the sensor's error codes as REP 117 says (cli::rangeInMetres).
#ifndef RANGEFINDER_ROS_LASERSCANMESSAGE_H
#define RANGEFINDER_ROS_LASERSCANMESSAGE_H

#include <SensorParameters.h>

#include <Scan.h>

#include <sensor_msgs/LaserScan.h>

#include <string>

namespace rosnode {

// How a node labels and times what it publishes.
struct MessageLabel {
    std::string frameId = "laser";
    double timeOffset = 0;  // seconds added to every stamp
    int interval = 0;       // scans the sensor skips between two it sends
};

// The message for a scan: stamped with the estimated time the sensor took
// it (plus the offset), numbered with the stream's sequence, the times
// between values and between scans from how fast the sensor turns.
sensor_msgs::LaserScan laserScanOf(const cli::Scan &scan, const cli::SensorParameters &sensor,
                                   const MessageLabel &label);

// The scan a message describes, in the sensor's own units: steps from the
// angles, millimetres from the metres, +Inf as no echo (0) and the other
// codes as the error code 1. The stamp is the host time; the sequence
// comes from the header.
cli::Scan scanOf(const sensor_msgs::LaserScan &message, int protocol = 2);

}  // namespace rosnode

#endif

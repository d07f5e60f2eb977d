// Where a sensor's scans appear on DDS, by the name it publishes under.
#ifndef RANGEFINDER_DDS_NAMES_H
#define RANGEFINDER_DDS_NAMES_H

#include <string>

namespace rfdds {

// A publisher's name as ROS 2 writes a topic: "front", "lab/front", with
// or without a leading "/"; returned without it. std::invalid_argument for
// a name ROS 2 refuses (empty parts, a part that starts with a digit,
// characters other than letters, digits, "_" and "/", a trailing "/").
std::string topicName(const std::string &name);

// ROS 2's DDS topic of a name: "rt/" and the name ("/front" is rt/front).
std::string laserScanTopic(const std::string &name);
// The topic of the project's full record, outside ROS 2's "rt/" space so
// that ROS 2 tools do not list a type they cannot load.
std::string recordTopic(const std::string &name);

// The type names on the wire, as idlc registers them.
constexpr const char *kLaserScanTypeName = "sensor_msgs::msg::dds_::LaserScan_";
constexpr const char *kRecordTypeName = "RangeFinder::Scan";

}  // namespace rfdds

#endif

// The scans of any recording the program writes, for the simulated sensor
// to serve again: JSON lines, MCAP and, where the ROS part is built, a ROS 1
// bag, each known by its first bytes.
#ifndef RANGEFINDER_TOOLS_RECORDINGS_H
#define RANGEFINDER_TOOLS_RECORDINGS_H

#include <SimSensor.h>

#include <string>
#include <vector>

namespace cli {

// UsageError naming the file when it can't be read as a recording.
std::vector<sim::RecordedScan> loadRecording(const std::string &path);

}  // namespace cli

#endif

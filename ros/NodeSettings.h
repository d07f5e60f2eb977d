// The node's private parameters (~port, ~angle_min, ...), checked and turned
// into what the acquisition layer and the messages take.
#ifndef RANGEFINDER_ROS_NODESETTINGS_H
#define RANGEFINDER_ROS_NODESETTINGS_H

#include "LaserScanMessage.h"
#include <SensorParameters.h>

#include <ScanAcquire.h>
#include <SensorLink.h>

#include <optional>
#include <stdexcept>
#include <string>

namespace ros {
class NodeHandle;
}

namespace rosnode {

// A parameter the node can't work with; the node says why and ends.
struct SettingError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Where the published scans lie: in radians, cropped to whole steps, or in
// steps; neither given: the sensor's whole field of view.
struct FieldRequest {
    std::optional<double> angleMin, angleMax;
    std::optional<int> firstStep, lastStep;
};

struct NodeSettings {
    cli::LinkTarget link;      // ~port (empty: the built-in simulated sensor), ~bitrate, ~protocol
    FieldRequest field;        // ~angle_min/~angle_max or ~first_step/~last_step
    int group = 1;             // ~group: steps merged into one value
    bool timeSync = true;      // ~time_sync: read the sensor's clock in its time-adjust mode first
    MessageLabel label;        // ~frame_id, ~time_offset, ~interval
};

// Reads the private parameters; SettingError for a value out of range or
// for angles and steps given together.
NodeSettings readSettings(const ros::NodeHandle &privateNode);

// The scan request for a sensor with these sensor: the steps of the field
// asked for (angles rounded inwards to whole steps) within the sensor's
// field of view; SettingError when nothing of it is left.
cli::ScanRequest requestFor(const NodeSettings &settings, const cli::SensorParameters &sensor);

}  // namespace rosnode

#endif

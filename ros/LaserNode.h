// The node's work: connect, stream, publish each scan as a LaserScan on
// `scan` and the link's health on `/diagnostics`; a lost line is reported
// and connected again with a growing pause, until the node is told to end.
#ifndef RANGEFINDER_ROS_LASERNODE_H
#define RANGEFINDER_ROS_LASERNODE_H

#include "NodeSettings.h"

#include <StopSignals.h>

#include <ros/node_handle.h>
#include <ros/publisher.h>

#include <string>

namespace rosnode {

// The pause before connecting again: from the first to the longest,
// doubling after each attempt that fails.
struct Backoff {
    double firstSeconds = 0.5;
    double longestSeconds = 5;
};

class LaserNode {
public:
    LaserNode(ros::NodeHandle &node, const NodeSettings &settings, const cli::StopSignals &signals,
              Backoff backoff = Backoff());

    // Runs until a stop signal comes or ROS shuts the node down (rosnode
    // kill); the laser is off when it returns. SettingError when the
    // settings can't be used with the sensor that answered.
    void run();

private:
    bool stopping() const;
    // Streams from one connection until it ends; true when it ended
    // because the node is stopping.
    bool streamOnce(cli::SensorLink &link);
    void waitBeforeRetry(double seconds);
    void publishDiagnostics(bool force);

    NodeSettings settings_;
    const cli::StopSignals &signals_;
    Backoff backoff_;
    ros::Publisher scans_;
    ros::Publisher diagnostics_;
    // What the diagnostics tell.
    std::string state_ = "connecting";
    std::string device_;
    int protocol_ = 0;
    unsigned long long published_ = 0;
    unsigned long long lost_ = 0;
    unsigned long long reconnections_ = 0;
    double rateHz_ = 0;
    double lastDiagnostics_ = 0;
};

}  // namespace rosnode

#endif

// rangefinder_node: the sensor's scans as sensor_msgs/LaserScan on `scan`.
#include "LaserNode.h"
#include "NodeSettings.h"

#include <StopSignals.h>

#include <ros/ros.h>

int main(int argc, char **argv) {
    // The node's own handlers end it, so that the laser goes off first.
    ros::init(argc, argv, "rangefinder", ros::init_options::NoSigintHandler);
    cli::StopSignals signals;
    ros::NodeHandle node;
    ros::NodeHandle privateNode("~");
    try {
        rosnode::LaserNode laser(node, rosnode::readSettings(privateNode), signals);
        laser.run();
    } catch (const rosnode::SettingError &error) {
        ROS_FATAL("%s", error.what());
        return 2;
    }
    ros::shutdown();
    return 0;
}

// What the node's tests drive: the node as a child process with its
// parameters, and a subscriber in the test that keeps every LaserScan.
#ifndef RANGEFINDER_TESTS_ROS_NODEHARNESS_H
#define RANGEFINDER_TESTS_ROS_NODEHARNESS_H

#include "ChildProcess.h"

#include <ros/ros.h>
#include <sensor_msgs/LaserScan.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace rftest {

// Every message on a topic from its construction on, as it comes, that the
// node named `publisher` sent: a node of an earlier case or test may still
// have a message on its way, or a link open, when the next one starts.
class ScanListener {
public:
    explicit ScanListener(const std::string &publisher, const std::string &topic = "/scan");
    // Waits (bounded) until `done` holds for the messages so far.
    bool waitUntil(const std::function<bool(const std::vector<sensor_msgs::LaserScan> &)> &done,
                   std::chrono::milliseconds bound);
    // Waits until `count` messages have come; they, or fewer at the bound.
    std::vector<sensor_msgs::LaserScan> take(size_t count, std::chrono::milliseconds bound);
    std::vector<sensor_msgs::LaserScan> messages();
    void clear();

private:
    void received(const ros::MessageEvent<const sensor_msgs::LaserScan> &event);

    std::string publisher_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<sensor_msgs::LaserScan> messages_;
    ros::Subscriber subscriber_;
};

// rangefinder_node named `name`, with `_key:=value` arguments.
class NodeProcess {
public:
    NodeProcess(const std::string &name, const std::vector<std::string> &parameters);
    testsupport::ChildProcess &process() { return *process_; }
    const std::string &name() const { return name_; }

private:
    std::string name_;
    std::unique_ptr<testsupport::ChildProcess> process_;
};

}  // namespace rftest

#endif

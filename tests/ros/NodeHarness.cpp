/*
 * Runs the node as a child process and collects the scans it publishes. ROS callbacks append to a
 * list under a mutex and wake the waiting test, which checks its condition against that list. The
 * waits do not run callbacks themselves, so another thread must be spinning.
 */
#include "NodeHarness.h"

namespace rftest {

ScanListener::ScanListener(const std::string &publisher, const std::string &topic) : publisher_("/" + publisher) {
    ros::NodeHandle node;
    subscriber_ = node.subscribe(topic, 1000, &ScanListener::received, this);
}

void ScanListener::received(const ros::MessageEvent<const sensor_msgs::LaserScan> &event) {
    // ROS reports publishers by their full name, hence the slash added in the constructor.
    if (event.getPublisherName() != publisher_) return;
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.push_back(*event.getConstMessage());
    changed_.notify_all();
}

bool ScanListener::waitUntil(const std::function<bool(const std::vector<sensor_msgs::LaserScan> &)> &done,
                             std::chrono::milliseconds bound) {
    std::unique_lock<std::mutex> lock(mutex_);
    // `done` runs with the mutex held, so it must not call back into this listener.
    return changed_.wait_for(lock, bound, [&] { return done(messages_); });
}

std::vector<sensor_msgs::LaserScan> ScanListener::take(size_t count, std::chrono::milliseconds bound) {
    // The lock is released before the copy, so more than `count` messages may come back.
    waitUntil([count](const std::vector<sensor_msgs::LaserScan> &all) { return all.size() >= count; }, bound);
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_;
}

std::vector<sensor_msgs::LaserScan> ScanListener::messages() {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_;
}

void ScanListener::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.clear();
}

NodeProcess::NodeProcess(const std::string &name, const std::vector<std::string> &parameters) : name_(name) {
    std::vector<std::string> argv{RF_NODE_PATH, "__name:=" + name};
    argv.insert(argv.end(), parameters.begin(), parameters.end());
    // Both streams kept: the node's warnings are on its standard error.
    process_ = std::make_unique<testsupport::ChildProcess>(argv);
}

}  // namespace rftest

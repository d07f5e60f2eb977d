// The tests that need a master share one per process: started before the
// first test, with this process a node on it (`test_listener`) whose
// callbacks a spinner thread runs, and ended after the last.
#include "RosTestMain.h"

#include <ros/ros.h>

#include <gtest/gtest.h>

#include <memory>

namespace rftest {

namespace {

class MasterEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        master_ = std::make_unique<RosMaster>();
        int argc = 1;
        char name[] = "ros_tests";
        char *argv[] = {name, nullptr};
        ros::init(argc, argv, "test_listener", ros::init_options::NoSigintHandler);
        ros::start();
        spinner_ = std::make_unique<ros::AsyncSpinner>(2);
        spinner_->start();
    }
    void TearDown() override {
        spinner_->stop();
        spinner_.reset();
        ros::shutdown();
        master_.reset();
    }
    std::unique_ptr<RosMaster> master_;
    std::unique_ptr<ros::AsyncSpinner> spinner_;
};

MasterEnvironment *environment = nullptr;

}  // namespace

const RosMaster &master() { return *environment->master_; }

}  // namespace rftest

int main(int argc, char **argv) {
    ::testing::InitGoogleTest(&argc, argv);
    rftest::environment = new rftest::MasterEnvironment;
    ::testing::AddGlobalTestEnvironment(rftest::environment);  // gtest owns it
    return RUN_ALL_TESTS();
}

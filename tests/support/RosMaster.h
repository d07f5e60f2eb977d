// A ROS master of the test's own: Debian's rosmaster on a free loopback
// port, with ROS_MASTER_URI, ROS_IP, ROS_HOME and ROS_LOG_DIR set in this
// process's environment (and so in every child's) to it and to a temporary
// folder.
#ifndef RANGEFINDER_TESTS_ROSMASTER_H
#define RANGEFINDER_TESTS_ROSMASTER_H

#include "ChildProcess.h"
#include "TempDir.h"

#include <memory>
#include <string>

namespace rftest {

class RosMaster {
public:
    // Starts the master and waits (bounded) until it answers;
    // std::runtime_error when it does not.
    RosMaster();
    ~RosMaster();
    RosMaster(const RosMaster &) = delete;
    RosMaster &operator=(const RosMaster &) = delete;

    const std::string &uri() const { return uri_; }
    const testsupport::TempDir &home() const { return home_; }

private:
    testsupport::TempDir home_;
    std::string uri_;
    std::unique_ptr<testsupport::ChildProcess> master_;
};

}  // namespace rftest

#endif

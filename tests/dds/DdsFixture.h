// DDS on loopback for a test: Cyclone DDS bound to the loopback interface
// with unicast discovery among the processes of this host (no multicast,
// nothing beyond 127.0.0.1), a domain of this test process's own, and
// `rangefinder publish --via dds` run as a user runs it.
#ifndef RANGEFINDER_TESTS_DDS_DDSFIXTURE_H
#define RANGEFINDER_TESTS_DDS_DDSFIXTURE_H

#include <ChildProcess.h>
#include <ScanSubscriber.h>
#include <TempDir.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ddstest {

class DdsLoopback : public ::testing::Test {
public:
    // Keeps DDS on loopback (loopback.xml), for this process and its children.
    static void SetUpTestSuite();

    // A domain per test process, so that tests running side by side do not
    // discover each other's participants; names unique per test as well.
    static uint32_t domain();
    static std::string uniqueName(const std::string &base);

protected:
    // rangefinder publish --via dds --name NAME --domain D plus `extra`.
    struct Publisher {
        std::unique_ptr<testsupport::ChildProcess> child;
        std::string err;  // its standard error, in a file
        // Whether its standard error says `text` within the bound.
        bool said(const std::string &text, std::chrono::milliseconds bound = std::chrono::seconds(30)) const;
        std::string errText() const;
    };
    Publisher publish(const std::string &name, const std::vector<std::string> &extra);

    testsupport::TempDir dir_{"rf-dds-"};
};

// The records a subscriber received, as they came.
class Collected {
public:
    void add(const rfdds::ReceivedRecord &record);
    // Waits until `count` have come (bounded); a copy of all so far.
    std::vector<rfdds::ReceivedRecord> waitFor(size_t count, std::chrono::milliseconds bound);
    size_t size();

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<rfdds::ReceivedRecord> records_;
};

// A subscriber of the project's own that collects into `into`.
std::unique_ptr<rfdds::ScanSubscriber> subscribe(const std::string &name, Collected &into, bool reliable = false,
                                                 size_t queueLength = 256);

// The values the simulated sensor sends by default (steps 44 to 725) in a protocol.
std::vector<int> sceneValues(int protocol);

}  // namespace ddstest

#endif

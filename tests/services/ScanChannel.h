// `rangefinder publish` and `rangefinder subscribe` as a user runs them,
// against the test's own naming and event services.
#ifndef RANGEFINDER_TESTS_SERVICES_SCANCHANNEL_H
#define RANGEFINDER_TESTS_SERVICES_SCANCHANNEL_H

#include <LocalServices.h>
#include <ToolReports.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace servicetest {

using namespace localservices;

// One scan as a subscriber wrote it (--format json).
struct ReceivedScan {
    long index = -1;  // its sequence number (a Laserdata is numbered as it comes)
    int protocol = 0;
    int first = 0;
    int group = 0;
    double hostTime = 0;  // seconds since the Epoch
    std::vector<int> ranges;
};

// Every complete line of a subscriber's output.
std::vector<ReceivedScan> receivedScans(const std::string &path);

// Complete lines so far, without parsing them.
size_t linesIn(const std::string &path);

// The values the simulated sensor sends for steps first to last in the
// given protocol.
std::vector<int> simulatedScan(int protocol, int first, int last, int group);

// A tool run with its standard output and error in files of the folder.
struct ToolRun {
    std::string out;
    std::string err;
    std::unique_ptr<testsupport::ChildProcess> program;
    int stop() { return program->stop(SIGINT, std::chrono::seconds(30)).code; }
    bool said(const std::string &text, std::chrono::seconds limit = std::chrono::seconds(30)) const {
        return eventually([&] { return countIn(err, text) > 0; }, limit);
    }
};

// Starts rangefinder ARGS with an empty ORB configuration file of its own
// (so that nothing of the machine's leaks in) and the given environment.
// `config` is the text of that file.
// `prefix` runs it elsewhere (a test network's host).
ToolRun startTool(const TempDir &dir, const std::string &label, const std::vector<std::string> &args,
                  std::vector<std::string> environment = {}, int outFd = -1, const std::string &config = "",
                  const std::vector<std::string> &prefix = {});



// Services on 127.0.0.1 for a test, and the two commands pointed at them
// with -ORBInitRef.
class ScanChannelTest : public ::testing::Test {
protected:
    explicit ScanChannelTest(const std::string &host = "127.0.0.1") : naming(host, dir), events(host, naming, dir) {}
    void SetUp() override {
        ASSERT_TRUE(naming.ready()) << readFile(dir.file("naming/err.log"));
        ASSERT_TRUE(events.ready()) << readFile(dir.file("events/err.log"));
    }

    ToolRun publish(const std::string &label, std::vector<std::string> args);
    // Waits until it is connected to the channel.
    ToolRun subscribe(const std::string &label, std::vector<std::string> args, int outFd = -1);

    TempDir dir;
    NamingService naming;
    EventService events;
};

}  // namespace servicetest

#endif

// Programs that meet on one sensor line: a second program is refused while
// the first holds the line, and a program killed while the sensor streams
// leaves it to the next program's probe, which stops it every time.
#include "RawLine.h"
#include "Text.h"
#include "ToolProcess.h"

#include <gtest/gtest.h>

#include <csignal>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// True if nothing reaches a fresh opener of the line for this long: a
// sensor still measuring every 100 ms would send within that time.
bool lineStaysQuiet(const std::string &device, int ms) {
    testsupport::LineSetup setup;
    setup.nonBlocking = true;
    const int fd = testsupport::openRawLine(device, setup);
    pollfd p{fd, POLLIN, 0};
    const bool quiet = poll(&p, 1, ms) == 0;
    close(fd);
    return quiet;
}

}  // namespace

TEST(SharedLine, ASecondProgramIsRefusedAtOnceAndTheFirstGoesOn) {
    tooltest::SimProcess sim({"--scan-period", "100"});
    ASSERT_FALSE(sim.path().empty()) << "the simulator printed no device";
    tooltest::BackgroundTool scan({"scan", sim.path(), "--count", "0", "--format", "csv"});
    ASSERT_FALSE(scan.firstLine().empty()) << "the scan wrote nothing";
    for (const char *command : {"info", "scan"}) {
        SCOPED_TRACE(command);
        const tooltest::RunResult second = tooltest::runTool({command, sim.path()});
        EXPECT_EQ(second.exitCode, 1) << second.err;
        const std::string refusal =
            sim.path() + " is in use by another program (PID " + std::to_string(scan.pid()) + ")";
        EXPECT_TRUE(tooltest::contains(second.err, refusal)) << second.err;
        EXPECT_FALSE(tooltest::contains(second.err, "Quick probe")) << "the refused program probed the line";
    }
    // The first program never saw the second: it ends as asked (128 + the
    // signal's number), not on a lost line (1).
    EXPECT_EQ(scan.stopWith(SIGINT), 128 + SIGINT);
}

class LeftStreaming : public ::testing::TestWithParam<bool> {};

TEST_P(LeftStreaming, TheNextProgramsProbeStopsItEveryTime) {
    std::vector<std::string> simArgs = {"--scan-period", "100"};
    if (GetParam()) simArgs.push_back("--pace");
    tooltest::SimProcess sim(simArgs);
    ASSERT_FALSE(sim.path().empty()) << "the simulator printed no device";
    for (int run = 0; run < 10; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        tooltest::ToolChild scan({"scan", sim.path(), "--count", "0", "--format", "csv"});
        // Killed once scans flow, at a different point of a block each run.
        ASSERT_TRUE(scan.waitForOutput([&](const std::string &out) { return out.size() > 2000u + 300u * run; }, 30))
            << "no scans came";
        scan.signal(SIGKILL);
        scan.finish();
        const tooltest::RunResult info = tooltest::runTool({"info", sim.path()});
        ASSERT_EQ(info.exitCode, 0) << info.err;
        EXPECT_TRUE(lineStaysQuiet(sim.path(), 500)) << "the sensor still measures after info\n" << info.err;
    }
}

INSTANTIATE_TEST_SUITE_P(Lines, LeftStreaming, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return std::string(info.param ? "Paced" : "Unpaced");
                         });

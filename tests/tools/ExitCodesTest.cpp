// How the tool fails: the exit status and the message a user gets.
#include "Text.h"
#include "ToolProcess.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tooltest;

namespace {

struct UsageCase {
    const char *name;
    std::vector<std::string> args;
    std::string message;  // a piece of what the tool says on the standard error stream
};

class UsageErrors : public ::testing::TestWithParam<UsageCase> {};

TEST_P(UsageErrors, ExitWithTwoBeforeTouchingASensor) {
    RunResult run = runTool(GetParam().args);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(contains(run.err, GetParam().message)) << run.err;
    EXPECT_FALSE(contains(run.err, " bps ...")) << "a usage error must not connect";
    EXPECT_TRUE(run.out.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UsageErrors,
    ::testing::Values(UsageCase{"NoCommand", {}, "usage: rangefinder COMMAND"},
                      UsageCase{"UnknownCommand", {"frobnicate"}, "unknown command 'frobnicate'"},
                      UsageCase{"UnknownFormat", {"scan", "--format", "xml"}, "--format is table, csv, json or svg"},
                      UsageCase{"LastBeforeFirst", {"scan", "--first", "700", "--last", "100"}, "--last lies before --first"},
                      UsageCase{"ZeroCount", {"scan", "--count", "0"}, "--count 0 is out of range"},
                      UsageCase{"FourChars", {"scan", "--chars", "4"}, "--chars 4 is out of range"},
                      UsageCase{"GroupNotANumber", {"scan", "--group", "x"}, "--group wants a whole number"},
                      UsageCase{"UnknownOption", {"scan", "--colour"}, "unknown option --colour"},
                      UsageCase{"UnknownShortOption", {"scan", "-q"}, "unknown option -q"},
                      UsageCase{"UnknownShortOptionAfterDevice", {"laser", "/dev/null", "-v", "on"}, "unknown option -v"},
                      UsageCase{"DoubleDashAlone", {"info", "--"}, "unknown option --"},
                      UsageCase{"OptionWithoutValue", {"scan", "--first"}, "option --first needs a value"},
                      UsageCase{"SimAndDevice", {"scan", "/dev/null", "--sim"}, "--sim and a DEVICE exclude each other"},
                      UsageCase{"LaserNeitherOnNorOff", {"laser", "/dev/null", "maybe"}, "say on or off"},
                      UsageCase{"LaserWithoutState", {"laser"}, "too few arguments"},
                      UsageCase{"UnknownRate", {"speed", "/dev/null", "12345"}, "no bit rate"},
                      UsageCase{"TwoDevices", {"info", "a", "b"}, "too many arguments"},
                      UsageCase{"UnknownHintRate", {"info", "--bitrate", "12345"}, "--bitrate 12345 is no rate"},
                      UsageCase{"HintProtocolThree", {"scan", "--protocol", "3"}, "--protocol 3 is out of range"},
                      UsageCase{"SimProtocolThree", {"sim", "--protocol", "3"}, "--protocol 3 is out of range"}),
    [](const ::testing::TestParamInfo<UsageCase> &p) { return std::string(p.param.name); });

TEST(Help, EveryCommandExplainsItselfOnTheStandardOutput) {
    for (std::string command : {"info", "scan", "speed", "laser", "sim"}) {
        RunResult run = runTool({command, "--help"});
        EXPECT_EQ(run.exitCode, 0) << command;
        EXPECT_TRUE(contains(run.out, "usage: rangefinder " + command)) << run.out;
    }
    RunResult overview = runTool({"--help"});
    EXPECT_EQ(overview.exitCode, 0);
    for (std::string command : {"info", "scan", "speed", "laser", "sim"})
        EXPECT_TRUE(contains(overview.out, "  " + command + " ")) << overview.out;
}

TEST(Version, PrintsTheLibrarysVersionOnTheStandardOutput) {
    RunResult run = runTool({"--version"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, "rangefinder " RF_PROJECT_VERSION "\n");
    EXPECT_EQ(run.err, "");
}

TEST(DeviceFailures, AMissingDeviceFailsWithTheSystemsReason) {
    RunResult run = runTool({"scan", "/dev/rangefinder-not-there"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(contains(run.err, "cannot open /dev/rangefinder-not-there: No such file or directory")) << run.err;
    EXPECT_TRUE(run.out.empty());
}

TEST(DeviceFailures, APermissionErrorNamesTheOwningGroupAndTheRemedies) {
    if (getuid() != 0) GTEST_SKIP() << "needs root, to open the device as another user";
    std::string device = ::testing::TempDir() + "/rangefinder-locked-device-XXXXXX";
    int fd = mkstemp(device.data());
    ASSERT_GE(fd, 0);
    ASSERT_EQ(fchmod(fd, 0660), 0);
    close(fd);
    ASSERT_EQ(chown(device.c_str(), 0, 0), 0);
    RunOptions asNobody;
    asNobody.asUid = 65534;
    asNobody.asGid = 65534;
    RunResult run = runTool({"info", device}, asNobody);
    unlink(device.c_str());
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_TRUE(contains(run.err, "Permission denied")) << run.err;
    EXPECT_TRUE(contains(run.err, "belongs to group 'root'")) << run.err;
    EXPECT_TRUE(contains(run.err, "usermod -aG root")) << run.err;
    EXPECT_TRUE(contains(run.err, "udev rule")) << run.err;
}

TEST(DeviceFailures, ALineNobodyAnswersFailsAfterEveryRate) {
    // A pseudo-terminal whose master this test holds and never reads.
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    std::string slave = ptsname(master);
    RunResult run = runTool({"info", slave});
    close(master);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(contains(run.err, "Could not connect at 115200 bps"));
    EXPECT_TRUE(contains(run.err, "no sensor answered on " + slave)) << run.err;
    EXPECT_TRUE(run.out.empty());
}

TEST(DeviceFailures, AStoppedSimulatorIsASensorThatDoesNotAnswer) {
    SimProcess sim({});
    ASSERT_FALSE(sim.path().empty());
    ASSERT_EQ(kill(sim.pid(), SIGSTOP), 0);
    RunResult run = runTool({"laser", sim.path(), "on"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(contains(run.err, "no sensor answered")) << run.err;
}

}  // namespace

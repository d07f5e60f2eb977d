// Each subcommand against a simulated sensor that this test process holds,
// so that what reached the sensor can be checked, in both protocols.
#include "Text.h"
#include "ToolProcess.h"

#include <SimSensor.h>

#include <gtest/gtest.h>

#include <algorithm>

using namespace tooltest;

namespace {

class Subcommands : public ::testing::TestWithParam<int> {
protected:
    Subcommands() : sensor_(configFor(GetParam())) { sensor_.start(); }

    static sim::Config configFor(int protocol) {
        sim::Config config;
        config.protocol = protocol;
        return config;
    }

    bool received(const std::string &command) const {
        auto commands = sensor_.commands();
        return std::find(commands.begin(), commands.end(), command + "\n") != commands.end();
    }

    sim::Sensor sensor_;
};

TEST_P(Subcommands, InfoWritesTheReportsAsDataAndTheProgressAsMessages) {
    RunResult run = runTool({"info", sensor_.path()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(contains(run.out, "protocol: SCIP" + std::string(GetParam() == 1 ? "1.1" : "2.0")));
    EXPECT_TRUE(contains(run.out, "PROD:")) << run.out;
    EXPECT_FALSE(contains(run.out, " bps ...")) << "progress leaked into the data";
    EXPECT_TRUE(contains(run.err, "connected at 19200 bps in SCIP" + std::to_string(GetParam()))) << run.err;
    if (GetParam() == 2) {
        EXPECT_TRUE(contains(run.out, "Showing sensor parameters ..."));
        EXPECT_TRUE(contains(run.out, "Showing sensor status ..."));
        EXPECT_TRUE(contains(run.out, "sensor time: "));
        EXPECT_TRUE(received("TM2"));
    } else {
        EXPECT_FALSE(received("PP")) << "SCIP1 has no parameter report";
    }
}

TEST_P(Subcommands, InfoWithScip2SwitchesOnlyAScip1Sensor) {
    RunResult run = runTool({"info", sensor_.path(), "--scip2"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(received("SCIP2.0"), GetParam() == 1);
    EXPECT_EQ(sensor_.protocol(), 2);
    EXPECT_TRUE(contains(run.out, "sensor time: ")) << "SCIP2 reports after the switch";
}

TEST_P(Subcommands, LaserOnAndOffUseTheConnectedProtocolsCommand) {
    RunResult on = runTool({"laser", sensor_.path(), "on"});
    ASSERT_EQ(on.exitCode, 0) << on.err;
    EXPECT_TRUE(sensor_.laserOn());
    EXPECT_TRUE(received(GetParam() == 1 ? "L1" : "BM"));
    RunResult off = runTool({"laser", sensor_.path(), "off"});
    ASSERT_EQ(off.exitCode, 0) << off.err;
    EXPECT_FALSE(sensor_.laserOn());
    EXPECT_TRUE(received(GetParam() == 1 ? "L0" : "QT"));
}

TEST_P(Subcommands, SpeedChangesTheSensorsRateAndAnotherConnectionFindsIt) {
    RunResult run = runTool({"speed", sensor_.path(), "57600"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(sensor_.bitrate(), 57600);
    EXPECT_TRUE(received(GetParam() == 1 ? "S0576001234567" : "SS057600;1234567890abcdef"));
    RunResult info = runTool({"info", sensor_.path()});
    ASSERT_EQ(info.exitCode, 0) << info.err;
    EXPECT_TRUE(contains(info.out, "line: 57600 bps"));
}

TEST_P(Subcommands, ScanTakesTheDefaultFullScanWithTheLaserOnlyOnMeanwhile) {
    RunResult run = runTool({"scan", sensor_.path(), "--format", "csv"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    int width = GetParam() == 1 ? 2 : 3;
    EXPECT_EQ(csvRanges(run.out), sim::Sensor::sceneRanges(44, 725, 1, width));
    EXPECT_TRUE(received(GetParam() == 1 ? "G04472501" : "MD0044072501000"));
    EXPECT_TRUE(received(GetParam() == 1 ? "L0" : "QT"));
    EXPECT_FALSE(sensor_.laserOn()) << "the laser was left on";
}

TEST_P(Subcommands, ScanPassesStepsGroupingAndCharacters) {
    RunResult run = runTool({"scan", sensor_.path(), "--first", "100", "--last", "200", "--group", "3",
                             "--chars", "2", "--format", "csv"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(csvRanges(run.out), sim::Sensor::sceneRanges(100, 200, 3, 2));
    EXPECT_TRUE(received(GetParam() == 1 ? "G10020003" : "MS0100020003000"));
    std::vector<std::string> rows = split(run.out, '\n');
    ASSERT_GE(rows.size(), 3u);
    EXPECT_EQ(split(rows[1], ',').at(1), "100");
    EXPECT_EQ(split(rows[2], ',').at(1), "103") << "the second value covers steps 103 to 105";
}

TEST_P(Subcommands, CountAboveOneMeasuresInScip2AndRepeatsScansInScip1) {
    RunResult run = runTool({"scan", sensor_.path(), "--count", "3", "--format", "csv"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::vector<int> ranges = csvRanges(run.out);
    ASSERT_EQ(ranges.size(), 3u * 682);
    // A SCIP2 sensor may have sent more before the stop reached it.
    auto sent = sensor_.sentScans();
    ASSERT_GE(sent.size(), 3u);
    if (GetParam() == 1) {
        EXPECT_EQ(sent.size(), 3u);
    }
    std::vector<int> expected;
    for (size_t k = 0; k < 3; ++k) expected.insert(expected.end(), sent[k].begin(), sent[k].end());
    EXPECT_EQ(ranges, expected);
    auto commands = sensor_.commands();
    long scanCommands = std::count_if(commands.begin(), commands.end(), [&](const std::string &c) {
        return c.compare(0, GetParam() == 1 ? 1 : 2, GetParam() == 1 ? "G" : "MD") == 0;
    });
    EXPECT_EQ(scanCommands, GetParam() == 1 ? 3 : 1);
    EXPECT_FALSE(sensor_.laserOn());
}

INSTANTIATE_TEST_SUITE_P(Protocols, Subcommands, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int> &p) { return "Scip" + std::to_string(p.param); });

}  // namespace

// Each subcommand against a simulated sensor that this test process holds,
// so that what reached the sensor can be checked, in both protocols.
#include "TempDir.h"
#include "Text.h"
#include "ToolProcess.h"

#include <SimSensor.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>

using namespace tooltest;

namespace {

// The test parameter is the protocol the simulated sensor starts in, 1 or 2, so each body below
// runs twice and asks GetParam() wherever the two expect something different. GoogleTest builds a
// new fixture for each run, so no test sees the commands, the line rate or the laser state that
// another one left.
class Subcommands : public ::testing::TestWithParam<int> {
protected:
    Subcommands() : sensor_(configFor(GetParam())) { sensor_.start(); }

    // Static because it runs in the constructor's initializer list, before sensor_ exists.
    static sim::Config configFor(int protocol) {
        sim::Config config;
        config.protocol = protocol;
        return config;
    }

    // The whole logged entry is compared, with its line end added here, so a longer command that
    // merely starts with the given text does not count: "TM2" matches "TM2\n" but not "TM20\n".
    bool received(const std::string &command) const {
        auto commands = sensor_.commands();
        return std::find(commands.begin(), commands.end(), command + "\n") != commands.end();
    }

    sim::Sensor sensor_;
};

// The reports are the program's own text: each field NAME:value, without
// the check character the sensor sends with it in SCIP2, and none of the
// library's progress lines among them.
TEST_P(Subcommands, InfoWritesTheReportsAsDataAndTheProgressAsMessages) {
    RunResult run = runTool({"info", sensor_.path()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string protocol = GetParam() == 1 ? "1.1" : "2.0";
    // One unbroken piece of text is looked for, so the order of the fields is checked too, and a
    // stray line between them would fail the test.
    EXPECT_TRUE(contains(run.out, "protocol: SCIP" + protocol + "\nline: 19200 bps\n"
                                  "version report:\n"
                                  "  VEND:Example Sensors\n"
                                  "  PROD:SIM-RF simulated range finder\n"
                                  "  FIRM:1.0.0\n"
                                  "  PROT:SCIP " + protocol + "\n"
                                  "  SERI:SIM00001\n"))
        << run.out;
    for (const char *progress : {" bps ...", "status = ", "Showing "})
        EXPECT_FALSE(contains(run.out, progress)) << "progress leaked into the data: " << run.out;
    EXPECT_TRUE(contains(run.err, "connected at 19200 bps in SCIP" + std::to_string(GetParam()))) << run.err;
    if (GetParam() == 2) {
        EXPECT_TRUE(contains(run.out, "parameter report:\n  MODL:SIM-RF\n  DMIN:20\n  DMAX:5600\n")) << run.out;
        EXPECT_TRUE(contains(run.out, "status report:\n")) << run.out;
        EXPECT_TRUE(contains(run.out, "\nsensor time: ")) << run.out;
        EXPECT_TRUE(received("TM2"));
    } else {
        // Looking at the sensor's log shows that the tool did not even ask, which the missing
        // heading alone would not prove.
        EXPECT_FALSE(received("PP")) << "SCIP1 has no parameter report";
        EXPECT_FALSE(contains(run.out, "parameter report")) << run.out;
    }
}

// Read by Python's json module, which knows nothing of the program's writer.
TEST_P(Subcommands, InfoAsJsonGivesEachReportAsAnObject) {
    RunResult run = runTool({"info", sensor_.path(), "--format", "json"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // With -c, sys.argv[1] is the device path and sys.argv[2] the JSON file. The version report is
    // indexed directly, so its absence makes the script fail, while the others go through get()
    // with a default. A SCIP1 run without them therefore prints None and False instead of raising
    // an error.
    const std::string reader =
        "import json, sys\n"
        "info = json.load(open(sys.argv[2], encoding='utf-8'))\n"
        "print(info['protocol'], info['bitrate'], info['device'] == sys.argv[1])\n"
        "print(info['version']['VEND'], '|', info['version']['PROT'])\n"
        "print(info.get('parameters', {}).get('DMAX'), info.get('status', {}).get('MESM'))\n"
        "print(isinstance(info.get('sensor_time_ms'), int), info.get('host_time', 0) > 1e9)\n";
    const testsupport::TempDir folder("rf-info-json-");
    const std::string file = folder.file("info.json");
    // The stream is a temporary that is closed at the end of this statement, so the text is on
    // file before Python opens it.
    std::ofstream(file) << run.out;
    testsupport::Finished read =
        testsupport::runToEnd({PYTHON3, "-c", reader, sensor_.path(), file}, std::chrono::seconds(60));
    ASSERT_EQ(read.status.code, 0) << read.status << ": " << read.err << "\n" << run.out;
    if (GetParam() == 2) {
        EXPECT_EQ(read.out, "2 19200 True\nExample Sensors | SCIP 2.0\n5600 Idle\nTrue True\n");
    } else {
        EXPECT_EQ(read.out, "1 19200 True\nExample Sensors | SCIP 1.1\nNone None\nFalse False\n");
    }
}

TEST_P(Subcommands, InfoWithScip2SwitchesOnlyAScip1Sensor) {
    RunResult run = runTool({"info", sensor_.path(), "--scip2"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // True is expected for protocol 1 alone: a sensor already in SCIP2 must not be sent the
    // switch.
    EXPECT_EQ(received("SCIP2.0"), GetParam() == 1);
    EXPECT_EQ(sensor_.protocol(), 2);
    EXPECT_TRUE(contains(run.out, "sensor time: ")) << "SCIP2 reports after the switch";
}

TEST_P(Subcommands, LaserOnAndOffUseTheConnectedProtocolsCommand) {
    RunResult on = runTool({"laser", sensor_.path(), "on"});
    ASSERT_EQ(on.exitCode, 0) << on.err;
    // The first run has already exited here, so this also shows that the tool leaves the laser on
    // when it ends.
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
    // The rate goes out padded to six digits, 57600 as 057600, after S in SCIP1 and SS in SCIP2.
    EXPECT_TRUE(received(GetParam() == 1 ? "S0576001234567" : "SS057600;1234567890abcdef"));
    // runTool gives the program no cache directory unless asked to, so this second run cannot have
    // remembered the new rate and has to find it on the line.
    RunResult info = runTool({"info", sensor_.path()});
    ASSERT_EQ(info.exitCode, 0) << info.err;
    EXPECT_TRUE(contains(info.out, "line: 57600 bps"));
}

TEST_P(Subcommands, ScanTakesTheDefaultFullScanWithTheLaserOnlyOnMeanwhile) {
    RunResult run = runTool({"scan", sensor_.path(), "--format", "csv"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Characters per range value. The expected ranges depend on it, and the default differs
    // between the protocols.
    int width = GetParam() == 1 ? 2 : 3;
    EXPECT_EQ(csvRanges(run.out), sim::Sensor::sceneRanges(44, 725, 1, width));
    // G04472501 reads as first step 044, last 725, group 01. MD0044072501000 has the steps in four
    // digits, 0044 and 0725, then group 01, interval 0 and count 00, which in SCIP2 means scans
    // until stopped; hence the QT expected next.
    EXPECT_TRUE(received(GetParam() == 1 ? "G04472501" : "MD0044072501000"));
    EXPECT_TRUE(received(GetParam() == 1 ? "L0" : "QT"));
    EXPECT_FALSE(sensor_.laserOn()) << "the laser was left on";
}

TEST_P(Subcommands, ScanPassesStepsGroupingAndCharacters) {
    RunResult run = runTool({"scan", sensor_.path(), "--first", "100", "--last", "200", "--group", "3",
                             "--chars", "2", "--format", "csv"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(csvRanges(run.out), sim::Sensor::sceneRanges(100, 200, 3, 2));
    // Asking for two characters changes the SCIP2 command from MD to MS; in SCIP1 the command is
    // still G, with the group 03 at its end.
    EXPECT_TRUE(received(GetParam() == 1 ? "G10020003" : "MS0100020003000"));
    std::vector<std::string> rows = split(run.out, '\n');
    ASSERT_GE(rows.size(), 3u);
    // Row 0 is the header. With a group of 3 the first value covers steps 100 to 102, so the next
    // row starts at 103.
    EXPECT_EQ(split(rows[1], ',').at(1), "100");
    EXPECT_EQ(split(rows[2], ',').at(1), "103") << "the second value covers steps 103 to 105";
}

TEST_P(Subcommands, CountAboveOneMeasuresInScip2AndRepeatsScansInScip1) {
    RunResult run = runTool({"scan", sensor_.path(), "--count", "3", "--format", "csv"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::vector<int> ranges = csvRanges(run.out);
    // Steps 44 to 725 inclusive make 725 - 44 + 1 = 682 values per scan.
    ASSERT_EQ(ranges.size(), 3u * 682);
    // A SCIP2 sensor may have sent more before the stop reached it.
    auto sent = sensor_.sentScans();
    // An assertion that ends the test, since the loop below indexes the first three scans.
    ASSERT_GE(sent.size(), 3u);
    if (GetParam() == 1) {
        EXPECT_EQ(sent.size(), 3u);
    }
    std::vector<int> expected;
    for (size_t k = 0; k < 3; ++k) expected.insert(expected.end(), sent[k].begin(), sent[k].end());
    EXPECT_EQ(ranges, expected);
    auto commands = sensor_.commands();
    // Only the start of each command is compared, because the count of scan requests matters here
    // and not their arguments: SCIP1 needs one G per scan, while a single MD yields all three.
    long scanCommands = std::count_if(commands.begin(), commands.end(), [&](const std::string &c) {
        return c.compare(0, GetParam() == 1 ? 1 : 2, GetParam() == 1 ? "G" : "MD") == 0;
    });
    EXPECT_EQ(scanCommands, GetParam() == 1 ? 3 : 1);
    EXPECT_FALSE(sensor_.laserOn());
}

INSTANTIATE_TEST_SUITE_P(Protocols, Subcommands, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int> &p) { return "Scip" + std::to_string(p.param); });

}  // namespace

// Every output format of "rangefinder scan", parsed back.
#include "TempDir.h"
#include "Text.h"
#include "ToolProcess.h"

#include <SimSensor.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

using namespace tooltest;
using namespace std::chrono_literals;

namespace {

// Runs the tool once per test and hands its output to a reader that shares no code with it: a
// split by commas, Python's json module or xmllint. Expected ranges come from
// sim::Sensor::sceneRanges, called with the same steps and grouping as the run, so each value is
// checked rather than just the layout. Files for outside readers go through tempPath, and readWith
// limits how long such a reader may take.
const int kValues = 682;  // steps 44 to 725
// Generous: only there to catch a hang.
constexpr auto kReaderWait = 60s;

std::string readFile(const std::string &path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A file in a folder of this process's own, removed when it ends, so that
// runs side by side on one machine never share a file.
std::string tempPath(const std::string &name) {
    // Being static, the folder is made on the first call and shared by the tests of this process.
    // The test's name is part of the file name, so a call is valid only while a test runs.
    static const testsupport::TempDir folder("rf-formats-");
    return folder.file(::testing::UnitTest::GetInstance()->current_test_info()->name() + ("-" + name));
}

// An outside reader of the tool's output, run to its end.
testsupport::Finished readWith(const std::vector<std::string> &reader) {
    return testsupport::runToEnd(reader, kReaderWait);
}

// How many elements of the SVG the XPath expression counts, read by xmllint.
int xpathCount(const std::string &picture, const std::string &expression) {
    // The XPath count() makes xmllint print a bare number, which stoi can read. A failed run is
    // recorded by EXPECT, since ASSERT cannot be used in a function that returns a value.
    testsupport::Finished count = readWith({XMLLINT, "--xpath", "count(" + expression + ")", picture});
    EXPECT_EQ(count.status.code, 0) << count.status << ": " << count.err;
    return std::stoi(count.out);
}

TEST(Formats, CsvHasItsHeaderAndOneConsistentRowPerValue) {
    RunResult run = runTool({"scan", "--format", "csv"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::vector<std::string> rows = split(run.out, '\n');
    ASSERT_EQ(rows.size(), 1u + kValues);
    EXPECT_EQ(rows[0], "scan,step,angle_rad,angle_deg,range_mm,x_mm,y_mm,sequence,sensor_time_ms,host_time");
    std::vector<int> scene = sim::Sensor::sceneRanges(44, 725, 1, 3);
    for (int i = 0; i < kValues; ++i) {
        std::vector<std::string> f = split(rows[1 + i], ',');
        ASSERT_EQ(f.size(), 10u) << rows[1 + i];
        int step = std::stoi(f[1]);
        double rad = std::stod(f[2]), deg = std::stod(f[3]), range = std::stod(f[4]);
        ASSERT_EQ(step, 44 + i);
        // Step 384 looks straight ahead and 512 steps make half a turn: step 44 gives -340 * pi /
        // 512 = -2.0862 rad, or -119.53 degrees.
        EXPECT_NEAR(rad, (step - 384) * M_PI / 512, 1e-8);
        EXPECT_NEAR(deg, rad * 180 / M_PI, 1e-5);
        EXPECT_EQ(range, scene[i]);
        EXPECT_NEAR(std::stod(f[5]), range * std::cos(rad), 0.01);
        EXPECT_NEAR(std::stod(f[6]), range * std::sin(rad), 0.01);
    }
}

// Read by Python's json module (json_scans.py), which knows nothing of the
// tool's own reader.
TEST(Formats, JsonIsOneStrictObjectPerScanPerLine) {
    RunResult run = runTool({"scan", "--count", "2", "--format", "json", "--group", "2"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string file = tempPath("scans.jsonl");
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // Python opens the file.
    std::ofstream(file) << run.out;
    testsupport::Finished read = readWith({PYTHON3, JSON_SCANS_SCRIPT, file});
    ASSERT_EQ(read.status.code, 0) << read.status << ": " << read.err;
    std::vector<int> scene = sim::Sensor::sceneRanges(44, 725, 2, 3);
    std::string expected;
    for (int k = 0; k < 2; ++k) {
        // A fresh sensor numbers its scans from 0, so the sequence equals the scan's index.
        expected += "scan " + std::to_string(k) + " protocol 2 sequence " + std::to_string(k) +
                    " first 44 last 725 group 2 chars 3 sensor_time_is_count True host_time_is_epoch True points " +
                    std::to_string(scene.size()) + "\n";
        // Grouping by 2 turns 682 steps into 341 points, at steps 44, 46 and so on up to 724.
        for (size_t i = 0; i < scene.size(); ++i)
            expected += std::to_string(44 + 2 * i) + " " + std::to_string(scene[i]) + "\n";
    }
    EXPECT_EQ(read.out, expected);
    std::remove(file.c_str());
}

TEST(Formats, TableShowsASummaryAndEveryNthValue) {
    RunResult run = runTool({"scan", "--every", "32"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::vector<std::string> lines = split(run.out, '\n');
    int rows = 0;
    bool summary = false;
    for (const std::string &line : lines) {
        if (contains(line, "# scan 0 (SCIP2): 682 values")) summary = true;
        if (line.empty() || line[0] == '#' || contains(line, "angle/rad")) continue;
        // stoi stops at the first character after the number, so the whole line can be passed.
        int step = std::stoi(line);  // the first column
        EXPECT_EQ((step - 44) % 32, 0) << line;
        ++rows;
    }
    EXPECT_TRUE(summary) << run.out;
    // Rounded up, because the first value is shown too: (682 + 31) / 32 = 22 rows, at steps 44,
    // 76, ... 716.
    EXPECT_EQ(rows, (kValues + 31) / 32);
}

TEST(Formats, SvgIsWellFormedWithOneDotPerMeasuredValue) {
    std::string picture = tempPath("scan.svg");
    RunResult run = runTool({"scan", "--format", "svg", "--output", picture});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(run.out.empty()) << "--output takes the data off the standard output";
    testsupport::Finished wellFormed = readWith({XMLLINT, "--noout", picture});
    EXPECT_EQ(wellFormed.status.code, 0) << "not well-formed XML: " << picture << ": " << wellFormed.err;
    int measured = 0;
    // Ranges below 20 are no measurement and get no dot; the comparison adds 1 or 0.
    for (int range : sim::Sensor::sceneRanges(44, 725, 1, 3)) measured += range >= 20;
    // local-name() matches whatever the element's namespace; a plain //circle finds nothing in a
    // document with a default namespace.
    EXPECT_EQ(xpathCount(picture, "//*[local-name()='circle'][@class='point']"), measured);
    EXPECT_TRUE(contains(readFile(picture), ">1 m</text>")) << "range rings are labelled";
    std::remove(picture.c_str());
}

TEST(Formats, SvgBesideTheTableDrawsEveryScan) {
    std::string picture = tempPath("beside.svg");
    RunResult run = runTool({"scan", "--count", "3", "--every", "100", "--svg", picture});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(contains(run.out, "# scan 2 (SCIP2)"));
    EXPECT_TRUE(contains(run.err, "picture of the scan written to " + picture));
    // Three groups show that the picture holds the whole run, not just its last scan.
    EXPECT_EQ(xpathCount(picture, "//*[local-name()='g'][@class='scan']"), 3);
    std::remove(picture.c_str());
}

}  // namespace

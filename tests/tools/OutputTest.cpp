// Data that cannot be written: the program says so and fails, and a named
// output file is either complete or not there (nor a piece of it).
#include "TempDir.h"
#include "Text.h"
#include "ToolProcess.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

using namespace tooltest;

namespace {

// Runs the tool as a child process against outputs that refuse data, then checks its exit status,
// its error text and what is left on disk. The parameterized suite points the standard output of
// several commands at one full device. The OutputFile tests pass paths to --output instead, mostly
// inside a Folder built per test, often seeded by writeFile and checked afterwards with readFile.
// Comparing the whole listing from names() also catches leftovers under unexpected names, which a
// look at the target alone would miss.
struct FullCase {
    const char *name;
    std::vector<std::string> args;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// FullCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const FullCase &c, std::ostream *os) { *os << c.name; }

class StandardOutputFull : public ::testing::TestWithParam<FullCase> {};

// /dev/full takes nothing: every write fails with ENOSPC, as on a full disk.
TEST_P(StandardOutputFull, ExitsWithOneAndTheReason) {
    RunOptions toDevFull;
    toDevFull.stdoutPath = "/dev/full";
    RunResult run = runTool(GetParam().args, toDevFull);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_TRUE(contains(run.err, "cannot write the standard output: ")) << run.err;
}

// The lambda turns each case's name into part of the test name, so names must be unique and made
// of letters and digits.
INSTANTIATE_TEST_SUITE_P(Cases, StandardOutputFull,
                         ::testing::Values(FullCase{"ShortTable", {"scan", "--every", "100"}},
                                           FullCase{"ManyCsvRows", {"scan", "--format", "csv", "--count", "3"}},
                                           FullCase{"Json", {"scan", "--format", "json"}},
                                           FullCase{"InfoReports", {"info"}}, FullCase{"Version", {"--version"}},
                                           FullCase{"Help", {"scan", "--help"}}, FullCase{"SimDevicePath", {"sim"}}),
                         [](const ::testing::TestParamInfo<FullCase> &p) { return std::string(p.param.name); });

// A fresh folder of the test's own, removed with what it holds.
class Folder : public testsupport::TempDir {
public:
    Folder() : TempDir("rf-output-") {}

    // The names in the folder, sorted.
    std::vector<std::string> names() const {
        std::vector<std::string> found;
        for (const auto &entry : std::filesystem::directory_iterator(path()))
            found.push_back(entry.path().filename().string());
        // Directory iteration has no specified order, and the tests compare with literal lists
        // such as latest.csv, scan.csv.
        std::sort(found.begin(), found.end());
        return found;
    }
};

std::string readFile(const std::string &path) {
    // A file that cannot be opened reads as an empty string, so a missing file still fails a
    // comparison with kOldContent.
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The temporary stream closes at the end of the statement, so the text is in the file before the
// tool starts.
void writeFile(const std::string &path, const std::string &text) { std::ofstream(path) << text; }

const char kOldContent[] = "an earlier recording\n";

// The scan fails after the output was opened, before any data exist.
TEST(OutputFile, AFailedScanLeavesNoFileBehind) {
    Folder folder;
    RunResult run = runTool(
        {"scan", "/dev/rangefinder-not-there", "--output", folder.file("scan.csv"), "--svg", folder.file("scan.svg")});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_EQ(folder.names(), std::vector<std::string>{}) << "a failed scan left a file";
}

TEST(OutputFile, AFailedScanLeavesAnEarlierFileAsItWas) {
    Folder folder;
    writeFile(folder.file("scan.csv"), kOldContent);
    RunResult run = runTool({"scan", "/dev/rangefinder-not-there", "--output", folder.file("scan.csv")});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    // Opening the target with truncation would have emptied it before the scan failed, so this
    // holds only if the old file stays untouched until then.
    EXPECT_EQ(readFile(folder.file("scan.csv")), kOldContent);
    EXPECT_EQ(folder.names(), std::vector<std::string>{"scan.csv"});
}

// The file-size limit makes the write fail part-way, as a full disk does.
TEST(OutputFile, AWriteThatFailsPartWayLeavesNoPartialFile) {
    Folder folder;
    writeFile(folder.file("scan.csv"), kOldContent);
    RunOptions smallDisk;
    smallDisk.fileSizeLimit = 4096;  // the CSV of a scan is about 40 kB
    RunResult run = runTool({"scan", "--format", "csv", "--output", folder.file("scan.csv")}, smallDisk);
    // Passing the limit raises SIGXFSZ, which kills a process by default. A normal exit with 1
    // needs the tool to survive that signal and see the write fail with EFBIG.
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_TRUE(contains(run.err, "cannot write " + folder.file("scan.csv") + ": File too large")) << run.err;
    EXPECT_EQ(readFile(folder.file("scan.csv")), kOldContent);
    EXPECT_EQ(folder.names(), std::vector<std::string>{"scan.csv"}) << "a temporary file was left";
}

TEST(OutputFile, AMissingFolderIsAFailureFoundBeforeTheScan) {
    RunResult run = runTool({"scan", "--output", "/nonexistent/dir/out.csv"});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_TRUE(contains(run.err, "cannot write /nonexistent/dir/out.csv: No such file or directory")) << run.err;
    EXPECT_FALSE(contains(run.err, "simulated sensor")) << "the scan was taken for nothing";
}

TEST(OutputFile, AFolderThatCannotBeWrittenIsAFailureFoundBeforeTheScan) {
    if (getuid() != 0) GTEST_SKIP() << "needs root, to run as a user the folder refuses";
    Folder folder;
    // Mode 0755 lets other users enter the folder but not create files in it, so the refusal comes
    // from creating the output and not from reaching the folder.
    ASSERT_EQ(chmod(folder.path().c_str(), 0755), 0);
    RunOptions asNobody;
    asNobody.asUid = 65534;
    asNobody.asGid = 65534;
    RunResult run = runTool({"scan", "--output", folder.file("scan.csv")}, asNobody);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_TRUE(contains(run.err, "cannot write " + folder.file("scan.csv") + ": Permission denied")) << run.err;
    EXPECT_FALSE(contains(run.err, "simulated sensor")) << "the scan was taken for nothing";
    EXPECT_EQ(folder.names(), std::vector<std::string>{});
}

TEST(OutputFile, ADeviceIsWrittenDirectlyAndItsFailureReported) {
    RunResult run = runTool({"scan", "--output", "/dev/full"});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_TRUE(contains(run.err, "cannot write /dev/full: No space left on device")) << run.err;
}

TEST(OutputFile, ASuccessfulScanReplacesTheFileWholeAndKeepsItsMode) {
    Folder folder;
    writeFile(folder.file("scan.csv"), kOldContent);
    // A file newly created under the common umask 022 would get 0644, so 0640 shows whether the
    // earlier mode was carried over.
    ASSERT_EQ(chmod(folder.file("scan.csv").c_str(), 0640), 0);
    RunResult run = runTool({"scan", "--format", "csv", "--output", folder.file("scan.csv")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "");
    std::vector<std::string> rows = split(readFile(folder.file("scan.csv")), '\n');
    // Steps 44 to 725 give 725 - 44 + 1 = 682 rows, plus the header.
    ASSERT_EQ(rows.size(), 683u);  // the header and 682 values
    EXPECT_EQ(rows.front(), "scan,step,angle_rad,angle_deg,range_mm,x_mm,y_mm,sequence,sensor_time_ms,host_time");
    EXPECT_EQ(split(rows.back(), ',').at(1), "725");
    struct stat info;
    ASSERT_EQ(stat(folder.file("scan.csv").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    EXPECT_EQ(folder.names(), std::vector<std::string>{"scan.csv"});
}

TEST(OutputFile, ALinkToAFileIsFollowedAndStaysALink) {
    Folder folder;
    writeFile(folder.file("scan.csv"), kOldContent);
    // The relative target is resolved from the link's own folder, not from the tool's working
    // directory.
    ASSERT_EQ(symlink("scan.csv", folder.file("latest.csv").c_str()), 0);
    RunResult run = runTool({"scan", "--format", "csv", "--output", folder.file("latest.csv")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    struct stat link;
    // lstat describes the link itself, where stat would follow it and report a regular file either
    // way.
    ASSERT_EQ(lstat(folder.file("latest.csv").c_str(), &link), 0);
    EXPECT_TRUE(S_ISLNK(link.st_mode)) << "the link was replaced by a file";
    // Read through the target's name, since latest.csv would show the new rows even if it had been
    // replaced by a file.
    EXPECT_EQ(split(readFile(folder.file("scan.csv")), '\n').size(), 683u);
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"latest.csv", "scan.csv"}));
}

}  // namespace

// Connecting from a hint: --bitrate and --protocol, and the rate and protocol
// the program remembers per device under $XDG_CACHE_HOME/rangefinder/.
#include "TempDir.h"
#include "Text.h"
#include "ToolProcess.h"

#include <SimSensor.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace tooltest;
namespace fs = std::filesystem;

namespace {

// A file that cannot be opened reads as empty text, so a missing cache file shows up as a failed
// comparison in the caller.
std::string readFile(const fs::path &path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A sensor at a rate and a cache folder of this test's own.
class ConnectHint : public ::testing::Test {
protected:
    void startSensor(int protocol, int rate) {
        sim::Config config;
        config.protocol = protocol;
        config.bitrate = rate;
        sensor_ = std::make_unique<sim::Sensor>(config);
        sensor_->start();
    }

    // Puts the device right after the command: {"speed", "115200"} becomes speed, the sensor's
    // path, 115200. So args must hold at least the command, and startSensor must have run. Every
    // call in a test uses the same cache folder, which is how a later run can find what an earlier
    // one stored.
    RunResult run(std::vector<std::string> args) {
        args.insert(args.begin() + 1, sensor_->path());
        RunOptions options;
        options.cacheHome = cacheHome_.string();
        return runTool(args, options);
    }

    // The one file the cache folder holds, after a connection.
    fs::path cacheFile() const {
        fs::path folder = cacheHome_ / "rangefinder";
        std::vector<fs::path> files;
        if (fs::is_directory(folder))
            for (const auto &entry : fs::directory_iterator(folder)) files.push_back(entry.path());
        // An EXPECT, since an ASSERT cannot be used in a function that returns a value. With no
        // file the empty path goes back, and the caller's check of the content fails as well.
        EXPECT_EQ(files.size(), 1u) << "one file per device, no temporary left";
        return files.empty() ? fs::path() : files.front();
    }

    // Must stay above cacheHome_, which is initialised from its path.
    testsupport::TempDir cacheFolder_{"rf-cache-"};
    const fs::path cacheHome_ = cacheFolder_.path();
    std::unique_ptr<sim::Sensor> sensor_;
};

TEST_F(ConnectHint, TheSecondRunGoesStraightToWhatTheFirstFound) {
    startSensor(2, 57600);
    // The cache is still empty, so probing starts at 19200 although the sensor is at 57600. That
    // makes a probe at 19200 the sign of a run without a hint.
    RunResult first = run({"info"});
    ASSERT_EQ(first.exitCode, 0) << first.err;
    EXPECT_TRUE(contains(first.err, "Quick probe in SCIP2 at 19200 bps ...")) << first.err;
    const fs::path file = cacheFile();
    EXPECT_EQ(readFile(file), "bitrate 57600\nprotocol 2\n");
    EXPECT_EQ(file.filename().string().find('/'), std::string::npos);

    RunResult second = run({"info"});
    ASSERT_EQ(second.exitCode, 0) << second.err;
    // Matched as one piece, the two lines show that the very first probe at 57600 connected, with
    // no other probe between them.
    EXPECT_TRUE(contains(second.err, "Quick probe in SCIP2 at 57600 bps ...\nConnected at 57600 bps in SCIP2\n"))
        << second.err;
    EXPECT_FALSE(contains(second.err, "19200")) << second.err;
    EXPECT_TRUE(contains(second.out, "line: 57600 bps"));
}

TEST_F(ConnectHint, ASpeedChangeIsRememberedAndAScip1SensorToo) {
    startSensor(1, 19200);
    RunResult speed = run({"speed", "115200"});
    ASSERT_EQ(speed.exitCode, 0) << speed.err;
    // The file must hold the rate the sensor was switched to, not the 19200 at which this run
    // found it; otherwise the next run would start with a probe at the old rate.
    EXPECT_EQ(readFile(cacheFile()), "bitrate 115200\nprotocol 1\n");
    RunResult info = run({"info"});
    ASSERT_EQ(info.exitCode, 0) << info.err;
    EXPECT_TRUE(contains(info.err, "Quick probe in SCIP1 at 115200 bps ...\nConnected at 115200 bps in SCIP1\n"))
        << info.err;
}

TEST_F(ConnectHint, OptionsGoBeforeTheCacheAndAWrongOneCostsOnlyQuickProbes) {
    startSensor(2, 19200);
    // Right: one probe only.
    RunResult right = run({"info", "--bitrate", "19200", "--protocol", "2"});
    ASSERT_EQ(right.exitCode, 0) << right.err;
    EXPECT_TRUE(contains(right.err, "Quick probe in SCIP2 at 19200 bps ...\nConnected at 19200 bps in SCIP2\n"));
    // Wrong, although the cache now knows better: the options win, then the
    // other protocol and rates are probed.
    RunResult wrong = run({"laser", "--bitrate=115200", "--protocol=1", "on"});
    ASSERT_EQ(wrong.exitCode, 0) << wrong.err;
    EXPECT_TRUE(contains(wrong.err, "Quick probe in SCIP1 at 115200 bps ...\nQuick probe in SCIP2 at 115200 bps ...\n"
                                    "Quick probe in SCIP1 at 19200 bps ...\nQuick probe in SCIP2 at 19200 bps ...\n"
                                    "Connected at 19200 bps in SCIP2\n"))
        << wrong.err;
    EXPECT_TRUE(sensor_->laserOn());
    // What is stored is the rate and protocol that answered, not the 115200 and SCIP1 the options
    // claimed.
    EXPECT_EQ(readFile(cacheFile()), "bitrate 19200\nprotocol 2\n");
}

struct BadCache {
    const char *name;
    const char *content;  // null: a folder stands where the file belongs
};

// Lets the test framework show a parameter by its name instead of dumping the bytes of the struct.
void PrintTo(const BadCache &c, std::ostream *os) { *os << c.name; }

// ConnectHint is already a test fixture, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class UnusableCache : public ConnectHint, public ::testing::WithParamInterface<BadCache> {};

TEST_P(UnusableCache, IsIgnoredAndTheSensorStillFound) {
    // Not 19200, the rate probed first without a hint: a run that did take its hint from the bad
    // file could then be told apart.
    startSensor(2, 57600);
    // The file's name, from a first run, then spoilt.
    ASSERT_EQ(run({"info"}).exitCode, 0);
    const fs::path file = cacheFile();
    // Needed for the folder case, since a directory cannot be created where a file of that name
    // stands.
    fs::remove(file);
    if (GetParam().content == nullptr) {
        fs::create_directory(file);
    } else {
        // The unnamed stream is closed at the end of this statement, so the content is in the file
        // before the tool starts.
        std::ofstream(file) << GetParam().content;
    }

    RunResult info = run({"info"});
    ASSERT_EQ(info.exitCode, 0) << info.err;
    EXPECT_TRUE(contains(info.err, "Quick probe in SCIP2 at 19200 bps ...")) << "no hint taken from it";
    EXPECT_TRUE(contains(info.out, "line: 57600 bps"));
    EXPECT_FALSE(contains(info.err, "rangefinder: ")) << "a bad cache is no news to the user: " << info.err;
    if (GetParam().content != nullptr) {
        EXPECT_EQ(readFile(file), "bitrate 57600\nprotocol 2\n") << "a spoilt file is replaced";
    }
}

// A file is accepted whole or not at all: UnknownProtocol and TrailingText both name the sensor's
// true rate, 57600, yet the test still expects the first probe at 19200.
INSTANTIATE_TEST_SUITE_P(Contents, UnusableCache,
                         ::testing::Values(BadCache{"Garbage", "\x01\x02 not a cache\n"}, BadCache{"Empty", ""},
                                           BadCache{"Truncated", "bitrate 576"},
                                           BadCache{"UnknownRate", "bitrate 12345\nprotocol 2\n"},
                                           BadCache{"UnknownProtocol", "bitrate 57600\nprotocol 3\n"},
                                           BadCache{"TrailingText", "bitrate 57600\nprotocol 2\nand more\n"},
                                           BadCache{"AFolderInItsPlace", nullptr}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(ConnectHint, ACacheFolderThatCannotBeMadeChangesNothing) {
    startSensor(2, 19200);
    // XDG_CACHE_HOME names a file: no folder can be made below it.
    const fs::path blocker = cacheHome_ / "a-file";
    std::ofstream(blocker) << "x";
    // Calls runTool directly because run() would set the cache folder back to cacheHome_.
    RunOptions options;
    options.cacheHome = blocker.string();
    RunResult info = runTool({"info", sensor_->path()}, options);
    ASSERT_EQ(info.exitCode, 0) << info.err;
    EXPECT_FALSE(contains(info.err, "rangefinder: ")) << info.err;
    // The file in the way must come through untouched, not be replaced by a folder.
    EXPECT_EQ(readFile(blocker), "x");
}

}  // namespace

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
#include <sys/stat.h>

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
    RunResult first = run({"info"});
    ASSERT_EQ(first.exitCode, 0) << first.err;
    EXPECT_EQ(first.err, "rangefinder: no answer at 19200 bps in SCIP2\n"
                         "rangefinder: no answer at 19200 bps in SCIP1\n"
                         "rangefinder: connected at 57600 bps in SCIP2\n");
    const fs::path file = cacheFile();
    EXPECT_EQ(readFile(file), "bitrate 57600\nprotocol 2\n");
    EXPECT_EQ(file.filename().string().find('/'), std::string::npos);

    RunResult second = run({"info"});
    ASSERT_EQ(second.exitCode, 0) << second.err;
    EXPECT_EQ(second.err, "rangefinder: connected at 57600 bps in SCIP2\n") << "the first probe answered";
    EXPECT_TRUE(contains(second.out, "line: 57600 bps"));
}

TEST_F(ConnectHint, ASpeedChangeIsRememberedAndAScip1SensorToo) {
    startSensor(1, 19200);
    RunResult speed = run({"speed", "115200"});
    ASSERT_EQ(speed.exitCode, 0) << speed.err;
    EXPECT_EQ(readFile(cacheFile()), "bitrate 115200\nprotocol 1\n");
    RunResult info = run({"info"});
    ASSERT_EQ(info.exitCode, 0) << info.err;
    EXPECT_EQ(info.err, "rangefinder: connected at 115200 bps in SCIP1\n");
}

TEST_F(ConnectHint, OptionsGoBeforeTheCacheAndAWrongOneCostsOnlyQuickProbes) {
    startSensor(2, 19200);
    // Right: one probe only.
    RunResult right = run({"info", "--bitrate", "19200", "--protocol", "2", "-v"});
    ASSERT_EQ(right.exitCode, 0) << right.err;
    EXPECT_EQ(right.err, "Quick probe in SCIP2 at 19200 bps ...\nConnected at 19200 bps in SCIP2\n\n")
        << "-v: the library's own text, and nothing else";
    // Wrong, although the cache now knows better: the options win, then the
    // other protocol and rates are probed.
    RunResult wrong = run({"laser", "--bitrate=115200", "--protocol=1", "on"});
    ASSERT_EQ(wrong.exitCode, 0) << wrong.err;
    EXPECT_EQ(wrong.err, "rangefinder: no answer at 115200 bps in SCIP1\n"
                         "rangefinder: no answer at 115200 bps in SCIP2\n"
                         "rangefinder: no answer at 19200 bps in SCIP1\n"
                         "rangefinder: connected at 19200 bps in SCIP2\n"
                         "status = 00P\n"
                         "rangefinder: laser on\n");
    EXPECT_TRUE(sensor_->laserOn());
    EXPECT_EQ(readFile(cacheFile()), "bitrate 19200\nprotocol 2\n");
}

// What stands where the cache file belongs.
enum class Spoilt {
    File,        // a regular file with `content`
    Folder,      // a folder
    Fifo,        // a FIFO, which blocks whoever opens it for reading until a writer comes
    LinkToFifo,  // a symbolic link to a FIFO outside the cache folder
};

struct BadCache {
    const char *name;
    const char *content;
    Spoilt spoilt = Spoilt::File;
};

// Lets the test framework show a parameter by its name instead of dumping the bytes of the struct.
void PrintTo(const BadCache &c, std::ostream *os) { *os << c.name; }

// ConnectHint is already a test fixture, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class UnusableCache : public ConnectHint, public ::testing::WithParamInterface<BadCache> {};

TEST_P(UnusableCache, IsIgnoredAndTheSensorStillFound) {
    startSensor(2, 57600);
    // The file's name, from a first run, then spoilt.
    ASSERT_EQ(run({"info"}).exitCode, 0);
    const fs::path file = cacheFile();
    fs::remove(file);
    switch (GetParam().spoilt) {
        case Spoilt::File:
            std::ofstream(file) << GetParam().content;
            break;
        case Spoilt::Folder:
            fs::create_directory(file);
            break;
        case Spoilt::Fifo:
            ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
            break;
        case Spoilt::LinkToFifo:
            ASSERT_EQ(mkfifo((cacheHome_ / "fifo").c_str(), 0600), 0);
            fs::create_symlink(cacheHome_ / "fifo", file);
            break;
    }

    RunResult info = run({"info"});
    ASSERT_EQ(info.exitCode, 0) << info.err;
    // No hint taken from it, and no word about it: a bad cache is no news to the user.
    EXPECT_EQ(info.err, "rangefinder: no answer at 19200 bps in SCIP2\n"
                        "rangefinder: no answer at 19200 bps in SCIP1\n"
                        "rangefinder: connected at 57600 bps in SCIP2\n");
    EXPECT_TRUE(contains(info.out, "line: 57600 bps"));
    if (GetParam().spoilt != Spoilt::Folder) {
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file)));
        EXPECT_EQ(readFile(file), "bitrate 57600\nprotocol 2\n") << "a spoilt file is replaced";
    }
}

INSTANTIATE_TEST_SUITE_P(Contents, UnusableCache,
                         ::testing::Values(BadCache{"Garbage", "\x01\x02 not a cache\n"}, BadCache{"Empty", ""},
                                           BadCache{"Truncated", "bitrate 576"},
                                           BadCache{"UnknownRate", "bitrate 12345\nprotocol 2\n"},
                                           BadCache{"UnknownProtocol", "bitrate 57600\nprotocol 3\n"},
                                           BadCache{"TrailingText", "bitrate 57600\nprotocol 2\nand more\n"},
                                           BadCache{"AFolderInItsPlace", nullptr, Spoilt::Folder},
                                           BadCache{"AFifoInItsPlace", nullptr, Spoilt::Fifo},
                                           BadCache{"ALinkToAFifoInItsPlace", nullptr, Spoilt::LinkToFifo}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(ConnectHint, ACacheFolderThatCannotBeMadeChangesNothing) {
    startSensor(2, 19200);
    // XDG_CACHE_HOME names a file: no folder can be made below it.
    const fs::path blocker = cacheHome_ / "a-file";
    std::ofstream(blocker) << "x";
    RunOptions options;
    options.cacheHome = blocker.string();
    RunResult info = runTool({"info", sensor_->path()}, options);
    ASSERT_EQ(info.exitCode, 0) << info.err;
    EXPECT_EQ(info.err, "rangefinder: connected at 19200 bps in SCIP2\n");
    EXPECT_EQ(readFile(blocker), "x");
}

}  // namespace

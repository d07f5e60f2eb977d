// `rangefinder scan` streaming from a simulated sensor that this test
// process holds: scans written as they arrive, the laser off on every way a
// run can end, lost scans reported, recordings replayed at their own pace.
#include "Json.h"
#include "SimLink.h"
#include "TempDir.h"
#include "Text.h"
#include "ToolProcess.h"

#include <SimSensor.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <unistd.h>
#include <vector>

using namespace tooltest;

namespace {

// Holds a sim::Sensor in the test process and runs the tool against it, so both ends can be
// compared: what the tool wrote and what the sensor sent, which commands it got and whether its
// laser is on. The sensor must be started before the tool, and ToolChild lets a test act while the
// stream is still running. csvScans turns the output back into scans, and csvScanArgs keeps the
// requests to the same short range of steps, which makes whole scans easy to count.
constexpr int kFirst = 0, kLast = 99, kValues = kLast - kFirst + 1;

sim::Config sensorTurningEvery(double periodMs) {
    sim::Config config;
    // A short period keeps the tests quick; a long one leaves time to look between two scans.
    config.scanPeriodMs = periodMs;
    return config;
}

// A count of "0" sets no limit, so such a run ends only by a signal, a lost reader or the sensor.
std::vector<std::string> csvScanArgs(const sim::Sensor &sensor, const std::string &count) {
    return {"scan",   sensor.path(),        "--count", count, "--format", "csv", "--first", std::to_string(kFirst),
            "--last", std::to_string(kLast)};
}

size_t lineCount(const std::string &text) {
    size_t n = 0;
    // Counts line feeds, so a last line still without one is left out. With the csv header, n
    // whole scans make n * kValues + 1 lines.
    for (char c : text) n += c == '\n';
    return n;
}

// The rows of a csv run as the scans they make: each scan's ranges, and
// its sequence number, in order.
struct CsvScans {
    // Both lists grow together, so index k means the same scan in each.
    std::vector<std::vector<int>> ranges;
    std::vector<unsigned long long> sequences;
};

CsvScans csvScans(const std::string &csv) {
    CsvScans scans;
    std::vector<std::string> rows = split(csv, '\n');
    // Row 0 is the header.
    for (size_t i = 1; i < rows.size(); ++i) {
        std::vector<std::string> f = split(rows[i], ',');
        const size_t scan = std::stoul(f.at(0));
        // The scan column rises by one for each scan written, so a number equal to the scans held
        // so far opens a new one. With scan 0 stored, the first row numbered 1 starts the second
        // entry and the rows after it are appended there. Rows must therefore come in order from
        // scan 0. The sequence column is separate and may have gaps.
        if (scan == scans.ranges.size()) {
            scans.ranges.emplace_back();
            scans.sequences.push_back(std::stoull(f.at(7)));
        }
        scans.ranges.back().push_back(std::stoi(f.at(4)));
    }
    return scans;
}

bool sent(const sim::Sensor &sensor, const std::string &command) {
    // The sensor keeps each command with its line feed; comparing the whole line stops "QT" from
    // matching a longer command.
    for (const std::string &c : sensor.commands())
        if (c == command + "\n") return true;
    return false;
}

}  // namespace

TEST(StreamCommand, AStopSignalTurnsTheLaserOffWritesWhatCameAndExitsWithItsStatus) {
    struct Case {
        int signal;
        int status;
        const char *words;
    };
    // The statuses follow the shell's rule of 128 plus the signal number: SIGINT is 2, SIGTERM 15
    // and SIGHUP 1.
    const Case cases[] = {{SIGINT, 130, "interrupted"}, {SIGTERM, 143, "terminated"}, {SIGHUP, 129, "hung up"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.words);
        sim::Sensor sensor(sensorTurningEvery(20));
        sensor.start();
        ToolChild tool(csvScanArgs(sensor, "0"));
        // More than 300 lines means the header and at least three whole scans, so the signal
        // strikes a stream in full flow.
        ASSERT_TRUE(tool.waitForOutput([](const std::string &out) { return lineCount(out) > 3 * kValues; }, 60))
            << "no scans came";
        tool.signal(c.signal);
        RunResult run = tool.finish();
        EXPECT_EQ(run.exitCode, c.status) << run.err;
        // QT is the SCIP command that switches the laser off; the sensor's own state is checked as
        // well.
        EXPECT_TRUE(sent(sensor, "QT")) << "the laser was not turned off";
        EXPECT_FALSE(sensor.laserOn());
        // Only whole scans, each one the sensor sent, in order.
        ASSERT_EQ((lineCount(run.out) - 1) % kValues, 0u) << "a scan was cut";
        CsvScans scans = csvScans(run.out);
        const auto sentScans = sensor.sentScans();
        ASSERT_GE(scans.ranges.size(), 3u);
        // The sensor may have sent scans that the tool had not written when the signal came, so it
        // can have more but never fewer.
        ASSERT_GE(sentScans.size(), scans.ranges.size());
        for (size_t k = 0; k < scans.ranges.size(); ++k) {
            EXPECT_EQ(scans.ranges[k], sentScans[k]) << "scan " << k;
            // With nothing lost, the sensor's numbering and the output's index agree.
            EXPECT_EQ(scans.sequences[k], k);
        }
        EXPECT_TRUE(contains(run.err, std::to_string(scans.ranges.size()) + " scans written, 0 lost; " + c.words))
            << run.err;
    }
}

TEST(StreamCommand, ADurationEndsTheStreamWithStatus0) {
    sim::Sensor sensor(sensorTurningEvery(20));
    sensor.start();
    RunResult run =
        runTool({"scan", sensor.path(), "--duration", "0.5", "--format", "json", "--first", "0", "--last", "99"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::vector<std::string> lines = split(run.out, '\n');
    // Half a second holds about 25 turns of 20 ms, but a busy machine may deliver fewer, so only
    // two are required.
    ASSERT_GE(lines.size(), 2u);
    // Starting at -1 lets the first scan carry a sensor time of 0.
    double lastSensorTime = -1, lastHostTime = 0;
    for (size_t k = 0; k < lines.size(); ++k) {
        json::Value scan = json::parse(lines[k]);
        EXPECT_EQ(scan.at("sequence").number, k);
        EXPECT_GT(scan.at("sensor_time_ms").number, lastSensorTime);
        EXPECT_GT(scan.at("host_time").number, lastHostTime);
        // A scan cannot be measured after it arrived; the 1e-3, in seconds, allows for a
        // millisecond of error between the two times.
        EXPECT_LE(scan.at("host_time").number, scan.at("arrival_time").number + 1e-3);
        lastSensorTime = scan.at("sensor_time_ms").number;
        lastHostTime = scan.at("host_time").number;
    }
    EXPECT_TRUE(contains(run.err, std::to_string(lines.size()) + " scans written, 0 lost; duration over")) << run.err;
    EXPECT_TRUE(sent(sensor, "QT"));
    EXPECT_FALSE(sensor.laserOn());
}

TEST(StreamCommand, EveryFormatWritesEachScanAsItArrives) {
    struct Case {
        const char *format;
        const char *firstScan;  // there once the first scan is written
        const char *thirdScan;  // not there yet then
    };
    // The markers belong to the scans numbered 1 and 2, the second and third. In csv the leading
    // line feed ties the number to the start of a row, as "1," alone could match inside another
    // column.
    const Case cases[] = {
        {"table", "# scan 1 (", "# scan 2 ("},
        {"csv", "\n1,", "\n2,"},
        {"json", "{\"scan\":1,", "{\"scan\":2,"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.format);
        // Scans 400 ms apart: the third is due long after the first two.
        sim::Sensor sensor(sensorTurningEvery(400));
        sensor.start();
        ToolChild tool({"scan", sensor.path(), "--count", "3", "--format", c.format, "--first", "0", "--last", "9"});
        ASSERT_TRUE(tool.waitForOutput([&](const std::string &out) { return contains(out, c.firstScan); }, 60));
        std::string early;
        // With no time to wait, this only copies what has come so far: the comma expression stores
        // the output and then reports success.
        tool.waitForOutput([&](const std::string &out) { return early = out, true; }, 0);
        EXPECT_FALSE(contains(early, c.thirdScan)) << "the scans came at once, not as they arrived";
        RunResult run = tool.finish();
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_TRUE(contains(run.out, c.thirdScan));
    }
}

// A reader that leaves ends the run with the laser off. The closing line
// says how many scans got out whole before the write that failed (the pipe
// took more than the reader read, so that number can be a scan or two past
// what the reader saw), and the status tells an endless run, which has no
// other way to end, from a finite one whose data did not all get out.
TEST(StreamCommand, AReaderThatLeavesEndsTheStreamWithTheLaserOff) {
    struct Case {
        const char *count;
        const char *reader;
        int status;
    } cases[] = {{"0", "head -3", 0}, {"0", "head -c 100", 0}, {"50", "head -c 100", 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string("--count ") + c.count + " | " + c.reader);
        sim::Sensor sensor(sensorTurningEvery(20));
        sensor.start();
        testsupport::TempDir folder("rf-reader-gone-");
        const std::string errFile = folder.file("err");
        std::string command = std::string(RF_TOOL_PATH) + " scan " + sensor.path() + " --count " + c.count +
                              " --format csv 2>" + errFile + " | " + c.reader +
                              " >/dev/null; echo \"status ${PIPESTATUS[0]}\"";
        FILE *pipe = popen(("timeout 60 bash -c '" + command + "'").c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string out;
        char buffer[4096];
        while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
        pclose(pipe);
        EXPECT_EQ(out, "status " + std::to_string(c.status) + "\n");
        std::ifstream errStream(errFile);
        const std::string err((std::istreambuf_iterator<char>(errStream)), std::istreambuf_iterator<char>());
        std::smatch closing;
        ASSERT_TRUE(std::regex_search(err, closing,
                                      std::regex("rangefinder: ([0-9]+) scans written whole, 0 lost; the reader of "
                                                 "the data went away before scan ([0-9]+) got out whole\n")))
            << err;
        EXPECT_EQ(closing[1], closing[2]);
        EXPECT_LE(std::stoi(closing[1]), 3) << "a full scan is some 50 KB, and a pipe holds 64 KiB";
        EXPECT_TRUE(sent(sensor, "QT"));
        EXPECT_FALSE(sensor.laserOn());
    }
}

TEST(StreamCommand, LostScansAreReportedWithTheirReasonAndCounted) {
    sim::Sensor sensor(sensorTurningEvery(20));
    // Reply 0 answers the command; the second block's check character breaks.
    sensor.inject("MD", testlink::onReply(2, sim::faults::corrupt(3, 5, '~')), -1);
    sensor.start();
    // The count is of scans written, so the tool reads on past the lost one and takes five from
    // the sensor.
    RunResult run = runTool(csvScanArgs(sensor, "4"));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    CsvScans scans = csvScans(run.out);
    // Reply 1 carries scan 0 and reply 2 scan 1, so number 1 is the gap.
    EXPECT_EQ(scans.sequences, (std::vector<unsigned long long>{0, 2, 3, 4}));
    EXPECT_TRUE(contains(run.err, "scan 1 lost: data line 1: wrong check character")) << run.err;
    EXPECT_TRUE(contains(run.err, "4 scans written, 1 lost; count reached")) << run.err;
    const auto sentScans = sensor.sentScans();
    ASSERT_GE(sentScans.size(), 5u);
    // After the loss the two numberings part: the second scan written is the third one sent.
    EXPECT_EQ(scans.ranges[1], sentScans[2]);
}

TEST(StreamCommand, AStreamEndingOnItsOwnIsAFailureAfterWhatCame) {
    sim::Sensor sensor(sensorTurningEvery(20));
    sensor.start();
    ToolChild tool(csvScanArgs(sensor, "0"));
    ASSERT_TRUE(tool.waitForOutput([](const std::string &out) { return lineCount(out) > kValues; }, 60));
    // The reset ends the stream from the sensor's side, with neither a signal nor a limit to
    // explain it, so the tool must report failure.
    sensor.reset();
    RunResult run = tool.finish();
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(contains(run.err, "the stream ended after")) << run.err;
    // The header aside, the lines still divide into whole scans, so none was cut by the abrupt
    // end.
    EXPECT_EQ((lineCount(run.out) - 1) % kValues, 0u);
}

TEST(StreamCommand, ARecordedStreamReplaysAtItsOwnPace) {
    char path[] = "/tmp/rf-stream-recording-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    {
        // The block ends this sensor's life before the replay starts, so the second half depends
        // on the file alone.
        sim::Sensor sensor(sensorTurningEvery(60));
        sensor.start();
        RunResult record = runTool({"scan", sensor.path(), "--count", "4", "--format", "json", "--output", path});
        ASSERT_EQ(record.exitCode, 0) << record.err;
    }
    SimProcess replay({"--replay", path});
    ASSERT_FALSE(replay.path().empty());
    // Six scans from a recording of four also cover the return to its start, whose gap must look
    // like the others.
    RunResult run = runTool({"scan", replay.path(), "--count", "6", "--format", "json"});
    // Removed before the checks, so that a failing one leaves no file in /tmp.
    unlink(path);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::vector<std::string> lines = split(run.out, '\n');
    ASSERT_EQ(lines.size(), 6u);
    // About 60 ms a scan as recorded, far from an unpaced replay's few. A
    // busy machine can wake the sensor late for one scan, which moves that
    // gap and the next a little either way, so single gaps are held loosely
    // and their mean closely.
    const double first = json::parse(lines[0]).at("sensor_time_ms").number;
    double previous = first;
    for (size_t k = 1; k < lines.size(); ++k) {
        // The sensor's clock is used, since arrival times would add the delays of the line and the
        // reader.
        const double t = json::parse(lines[k]).at("sensor_time_ms").number;
        EXPECT_GE(t - previous, 20) << "scan " << k;
        EXPECT_LT(t - previous, 200) << "scan " << k;
        previous = t;
    }
    // The times in between cancel out, so one late scan does not matter: gaps of 60, 75, 45, 60
    // and 60 ms still give 300 / 5 = 60.
    const double meanGap = (previous - first) / static_cast<double>(lines.size() - 1);
    EXPECT_GE(meanGap, 55);
    EXPECT_LT(meanGap, 120);
}

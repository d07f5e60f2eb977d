// Two simulated sensors driven at once from two threads, each through a
// handle of its own: a SCIP2 sensor and a SCIP1 sensor, each serving a
// scene of its own, so that a value read through the wrong handle shows.
// Each thread takes single scans, then (SCIP2) a measurement, then a stream.
// The console goes to one callback, which both threads call.
#include <gtest/gtest.h>

#include <condition_variable>
#include <ctime>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "SimLink.h"
#include "SimSensor.h"
#include "scip.h"

namespace {

constexpr int kFirst = 44, kLast = 725, kScans = 4;

double monotonicSeconds() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Ranges by step, 300 to 3299 mm (within SCIP1's two characters), a
// different pattern for each seed.
std::vector<int> sceneOf(int seed) {
    std::vector<int> ranges(1024);
    for (int step = 0; step < 1024; ++step) ranges[static_cast<size_t>(step)] = 300 + (step * (7 + 6 * seed)) % 3000;
    return ranges;
}

std::vector<int> expectedScan(const std::vector<int> &scene) {
    return std::vector<int>(scene.begin() + kFirst, scene.begin() + kLast + 1);
}

// The console lines of each thread, as the callback received them.
struct ConsoleLog {
    std::mutex lock;
    std::map<std::thread::id, std::vector<std::string>> lines;

    static void receive(int kind, const char *line, void *user) {
        auto *log = static_cast<ConsoleLog *>(user);
        std::lock_guard<std::mutex> hold(log->lock);
        log->lines[std::this_thread::get_id()].push_back(std::string(kind == SCIP_CONSOLE_FAILURE ? "! " : "") +
                                                         line);
    }
};

// Lets both threads begin together, so that their exchanges overlap.
class StartLine {
public:
    explicit StartLine(int parties) : waiting_(parties) {}
    void arriveAndWait() {
        std::unique_lock<std::mutex> hold(lock_);
        if (--waiting_ == 0) go_.notify_all();
        go_.wait(hold, [this] { return waiting_ == 0; });
    }

private:
    std::mutex lock_;
    std::condition_variable go_;
    int waiting_;
};

struct Sensor {
    int protocol;
    int rate;
    std::vector<int> scene;
    std::unique_ptr<sim::Sensor> sim;
    // What the thread saw.
    std::thread::id thread;
    double begin = 0, end = 0;
    std::vector<std::vector<int>> scans;
    std::vector<std::vector<int>> streamed;
    std::vector<uint64_t> sequences;
    std::string failure;

    Sensor(int protocolIn, int rateIn, int seed) : protocol(protocolIn), rate(rateIn), scene(sceneOf(seed)) {
        sim::Config config;
        config.protocol = protocol;
        config.bitrate = rate;
        config.pace = true;  // scans take their time on the line, so the threads overlap
        config.endlessOnZeroScans = true;
        sim::RecordedScan recorded;
        for (int step = 0; step < static_cast<int>(scene.size()); ++step)
            recorded.values.push_back({step, scene[static_cast<size_t>(step)]});
        config.replay = {recorded};
        sim = std::make_unique<sim::Sensor>(config);
        sim->start();
    }
};

// Reads scans from a stream until it has kScans of them (or something else
// comes) and stops it.
void stream(Sensor &s, tPort *port) {
    scipStream *stream = scipStreamStart(port, kFirst, kLast, 1, 0, ENC_3CHAR);
    if (stream == nullptr) {
        s.failure = "the stream did not start";
        return;
    }
    scipScan scan;
    while (s.streamed.size() < static_cast<size_t>(kScans)) {
        const int result = scipStreamRead(stream, &scan);
        if (result != SCIP_STREAM_SCAN) {
            s.failure = std::string("stream read ") + std::to_string(result) + ": " + scipStreamLostReason(stream);
            break;
        }
        s.streamed.push_back(testlink::toVector(scan.values, scan.count));
        s.sequences.push_back(scan.sequence);
    }
    if (scipStreamStop(stream) != 0 && s.failure.empty()) s.failure = "the stream did not stop";
}

// Connects, takes single scans, (SCIP2) a measurement and a stream, and
// closes; the scans and any failure are kept for the main thread to check.
void drive(Sensor &s, StartLine &start) {
    s.thread = std::this_thread::get_id();
    start.arriveAndWait();
    s.begin = monotonicSeconds();
    tPort *port = scipConnectFast(s.sim->path().c_str(), s.rate, s.protocol);
    if (port == nullptr) {
        s.failure = "did not connect";
        return;
    }
    if (port->version == 2 && scip2StartStoringScan(port) != 0) s.failure = "laser on failed";
    for (int i = 0; i < kScans && s.failure.empty(); ++i) {
        int count = 0;
        int *scan = port->version == 1 ? scip1GetScan(port, kFirst, kLast, 1, &count)
                                       : scip2GetScan(port, kFirst, kLast, 1, ENC_3CHAR, &count);
        if (scan == nullptr) {
            s.failure = "scan " + std::to_string(i) + " failed";
            break;
        }
        s.scans.push_back(testlink::toVector(scan, count));
        if (port->version == 1) scip1FreeScan(scan);
        else free(scan);
    }
    if (port->version == 2 && s.failure.empty()) {
        int count = 0;
        int **measured = scip2MeasureScan(port, kFirst, kLast, 1, 0, kScans, ENC_3CHAR, &count);
        if (measured == nullptr) s.failure = "measurement failed";
        for (int i = 0; measured != nullptr && i < kScans; ++i) s.scans.push_back(testlink::toVector(measured[i], count));
        if (measured != nullptr) scip2FreeScan(measured, kScans);
    }
    if (s.failure.empty()) stream(s, port);
    s.end = monotonicSeconds();
    closePort(port);
}

TEST(TwoSensors, EachThreadReadsItsOwnSensorWhileTheOtherRuns) {
    Sensor scip2(2, 115200, 1);
    Sensor scip1(1, 57600, 2);
    ASSERT_NE(scip2.scene, scip1.scene);
    ConsoleLog log;
    scipSetConsole(ConsoleLog::receive, &log);
    StartLine start(2);
    std::thread first(drive, std::ref(scip2), std::ref(start));
    std::thread second(drive, std::ref(scip1), std::ref(start));
    first.join();
    second.join();
    scipSetConsole(nullptr, nullptr);

    for (Sensor *s : {&scip2, &scip1}) {
        SCOPED_TRACE("SCIP" + std::to_string(s->protocol) + " sensor");
        EXPECT_EQ(s->failure, "");
        EXPECT_EQ(s->scans.size(), static_cast<size_t>(s->protocol == 2 ? 2 * kScans : kScans));
        for (const std::vector<int> &scan : s->scans) EXPECT_EQ(scan, expectedScan(s->scene));
        ASSERT_EQ(s->streamed.size(), static_cast<size_t>(kScans));
        for (int i = 0; i < kScans; ++i) {
            EXPECT_EQ(s->streamed[static_cast<size_t>(i)], expectedScan(s->scene)) << "streamed scan " << i;
            EXPECT_EQ(s->sequences[static_cast<size_t>(i)], static_cast<uint64_t>(i)) << "none lost";
        }
    }
    // Each sensor heard its own handle's scan commands, and only those.
    auto countStarting = [](const sim::Sensor &sensor, const std::string &prefix) {
        int n = 0;
        for (const std::string &command : sensor.commands()) n += command.rfind(prefix, 0) == 0;
        return n;
    };
    EXPECT_EQ(countStarting(*scip2.sim, "GD0044072501\n"), kScans);
    EXPECT_EQ(countStarting(*scip2.sim, "MD0044072501"), 2);  // the measurement, the stream
    // Single scans, then the stream's repeated requests (one may be on its way when it stops).
    EXPECT_GE(countStarting(*scip1.sim, "G04472501\n"), 2 * kScans);
    EXPECT_LE(countStarting(*scip1.sim, "G04472501\n"), 2 * kScans + 1);
    EXPECT_EQ(countStarting(*scip1.sim, "GD"), 0);
    EXPECT_EQ(countStarting(*scip1.sim, "MD"), 0);
    // The two threads' exchanges overlapped in time.
    EXPECT_LT(scip2.begin, scip1.end);
    EXPECT_LT(scip1.begin, scip2.end);

    // Each thread's console lines came to the callback whole, on its own
    // thread: its own rate and protocol, its own status lines.
    std::lock_guard<std::mutex> hold(log.lock);
    const std::vector<std::string> &lines2 = log.lines[scip2.thread];
    const std::vector<std::string> &lines1 = log.lines[scip1.thread];
    ASSERT_FALSE(lines2.empty());
    ASSERT_FALSE(lines1.empty());
    EXPECT_EQ(lines2.front(), "Quick probe in SCIP2 at 115200 bps ...");
    EXPECT_EQ(lines1.front(), "Quick probe in SCIP1 at 57600 bps ...");
    for (const std::string &line : lines2) {
        if (line.rfind("status = ", 0) == 0) {
            EXPECT_EQ(line, "status = 00P");
        }
    }
    for (const std::string &line : lines1) {
        if (line.rfind("status = ", 0) == 0) {
            EXPECT_EQ(line, "status = 0");
        }
        EXPECT_EQ(line.find("115200"), std::string::npos) << line;
    }
}

}  // namespace

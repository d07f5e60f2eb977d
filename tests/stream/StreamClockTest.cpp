// The estimated host time of each scan against the time the simulated
// sensor really took it, with a sensor clock that drifts either way and
// wraps, and a delivery delay that varies, on a paced serial line and on a
// USB line. The benchmark holds the estimate to its target; these bounds are
// loose enough for a busy machine and still far tighter than the arrival
// times themselves or an estimate that misses the drift over its window.
#include "ConsoleCapture.h"
#include "StreamSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using streamtest::stopQuietly;
using streamtest::streamingSensor;
using testlink::SimLink;

namespace {

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    return values[static_cast<size_t>(p * static_cast<double>(values.size() - 1))];
}

}  // namespace

TEST(StreamClock, EstimateFollowsTheSensorsTrueScanTimes) {
    struct Case {
        const char *name;
        bool pace;
        int bitrate, last;
        double periodMs, driftPpm;
    };
    const Case cases[] = {
        {"paced serial line at 115200 bps, 500 ppm fast", true, 115200, 40, 25, 500},
        {"USB line, 500 ppm slow", false, 19200, 100, 25, -500},
        {"USB line, 200 ppm fast, 100 scans a second", false, 19200, 100, 10, 200},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        sim::Config config = streamingSensor();
        config.pace = c.pace;
        config.bitrate = c.bitrate;
        config.scanPeriodMs = c.periodMs;
        config.clockDriftPpm = c.driftPpm;
        config.deliveryJitterMs = 5;
        config.clockStartMs = 16777216 - 2000;  // the 24-bit wrap 2 s in
        SimLink link(config);
        scipStream *stream = scipStreamStart(link.port, 0, c.last, 1, 0, ENC_3CHAR);
        ASSERT_NE(stream, nullptr);
        const int scans = static_cast<int>(6000 / c.periodMs);
        const auto reads = streamtest::readMany(stream, scans);
        EXPECT_EQ(stopQuietly(stream), 0);
        const auto truths = link.sensor.truths();
        ASSERT_EQ(reads.size(), static_cast<size_t>(scans));
        ASSERT_GE(truths.size(), reads.size());

        std::vector<double> estimateErrors, arrivalErrors, realtimeErrors;
        const double settle = truths.front().hostMonotonic + 2.0;
        for (size_t k = 0; k < reads.size(); ++k) {
            ASSERT_EQ(reads[k].result, SCIP_STREAM_SCAN) << reads[k].reason;
            const scipScan &scan = reads[k].scan;
            ASSERT_EQ(scan.sensorTime, truths[k].sensorMs) << "scan " << k;
            if (truths[k].hostMonotonic < settle) continue;
            estimateErrors.push_back(std::fabs(scan.hostTimeMonotonic - truths[k].hostMonotonic) * 1e3);
            realtimeErrors.push_back(std::fabs(scan.hostTime - truths[k].hostRealtime) * 1e3);
            arrivalErrors.push_back((scan.arrivalMonotonic - truths[k].hostMonotonic) * 1e3);
        }
        ASSERT_GT(estimateErrors.size(), 50u);
        const double p50 = percentile(estimateErrors, 0.5), p99 = percentile(estimateErrors, 0.99);
        const double arrivalP50 = percentile(arrivalErrors, 0.5);
        RecordProperty("estimate_p50_ms", std::to_string(p50));
        RecordProperty("estimate_p99_ms", std::to_string(p99));
        // A machine busy with other tests (sanitizers on two cores, say)
        // delays the reads by milliseconds, and the estimate with them: the
        // bounds grow with the arrivals' own lateness. An estimate that
        // misses the drift is off by 6 ms at the window's end, one that
        // follows the arrivals by the delays themselves.
        const double medianBound = std::max(1.0, arrivalP50 / 3), worstBound = std::max(4.0, arrivalP50);
        EXPECT_LT(p50, medianBound) << "p99 " << p99 << " ms; arrivals a median " << arrivalP50 << " ms late";
        EXPECT_LT(p99, worstBound) << "median " << p50 << " ms; arrivals a median " << arrivalP50 << " ms late";
        EXPECT_LT(percentile(realtimeErrors, 0.5), medianBound);
        // The arrivals alone are a delivery delay late: 2.5 ms on average.
        EXPECT_GT(arrivalP50, p50 + 1.0);
    }
}

namespace {

struct LineKind {
    const char *name;
    bool pace;
    int bitrate;
    int last;  // the block's last step
};
const LineKind kLineKinds[] = {
    {"USB", false, 19200, 725},
    {"paced 115200 bps", true, 115200, 725},
    {"paced 19200 bps", true, 19200, 725},
};

void PrintTo(const LineKind &line, std::ostream *os) { *os << line.name; }

// A streaming sensor on that kind of line.
sim::Config sensorOn(const LineKind &line) {
    sim::Config config = streamingSensor();
    config.pace = line.pace;
    config.bitrate = line.bitrate;
    return config;
}

}  // namespace

// The readings bound the sensor's clock: the time at which the sensor's
// first scan was taken, less its stamp, lies within them (give or take the
// stamp's millisecond), and the sensor is out of its time-adjust mode.
TEST(StreamClock, TimeReadingsBoundTheSensorsClock) {
    for (const LineKind &line : kLineKinds) {
        SCOPED_TRACE(line.name);
        sim::Config config = sensorOn(line);
        config.clockDriftPpm = 300;
        config.clockStartMs = 5000000;
        SimLink link(config);
        const int before = STATE_LASER_ON;
        link.port->state = before;
        scipTimeSync sync;
        {
            testsupport::ConsoleCapture console;
            ASSERT_EQ(scip2SyncTime(link.port, &sync), 0);
            console.finish();
            EXPECT_EQ(console.out(), "") << "readings that go well print no status line each";
            EXPECT_EQ(console.err(), "");
        }
        EXPECT_EQ(sync.count, SCIP_TIME_READINGS);
        EXPECT_EQ(link.port->state, before);
        EXPECT_FALSE(link.sensor.timeAdjust());
        const auto commands = link.sensor.commands();
        ASSERT_EQ(commands.size(), 2u + SCIP_TIME_READINGS);
        EXPECT_EQ(commands.front(), "TM0\n");
        EXPECT_EQ(commands.back(), "TM2\n");
        // The offset is the middle of what every reading allows: its clock
        // showed its millisecond between the question and the answer.
        double plainLow = -1e300, plainHigh = 1e300;
        for (int j = 0; j < sync.count; ++j) {
            const scipTimeReading &r = sync.readings[j];
            const double ms = static_cast<double>((r.sensorTime - sync.readings[0].sensorTime) & 0xFFFFFFu) +
                              sync.readings[0].sensorTime;
            plainLow = std::max(plainLow, r.sentMonotonic - (ms + 1) * 1e-3);
            plainHigh = std::min(plainHigh, r.answeredMonotonic - ms * 1e-3);
            if (j > 0) {
                EXPECT_GE(r.sentMonotonic, sync.readings[j - 1].answeredMonotonic);
            }
        }
        EXPECT_NEAR(sync.offset, (plainLow + plainHigh) / 2, 1e-9);
        EXPECT_NEAR(sync.offsetBound, (plainHigh - plainLow) / 2, 1e-9);

        scipStream *stream = scipStreamStart(link.port, 0, 10, 1, 0, ENC_3CHAR);
        ASSERT_NE(stream, nullptr);
        const auto reads = streamtest::readMany(stream, 1);
        EXPECT_EQ(stopQuietly(stream), 0);
        const auto truths = link.sensor.truths();
        ASSERT_FALSE(truths.empty());
        const double sensorSeconds =
            (static_cast<double>(truths.front().sensorMs - sync.readings[0].sensorTime) + sync.readings[0].sensorTime) *
            1e-3;
        const double offset = truths.front().hostMonotonic - sensorSeconds;  // the stamp's floor: up to 1 ms over
        EXPECT_GT(offset, sync.offset - sync.offsetBound - 0.2e-3);
        EXPECT_LT(offset, sync.offset + sync.offsetBound + 1.2e-3);

        // Less the line's time for the question and for the bytes of the
        // reply each reading counts, the readings still bound the clock. Each
        // counts its whole reply as come (echo, status, time stamp and the
        // empty line): a pty at 115200 bps hands a reply over whole, so a
        // reading that counted only its first lines would leave most of a
        // millisecond more. How close the bounds come is the bench's
        // stream/time_readings_window; a busy host widens them.
        const double perByte = line.pace ? 10.0 / line.bitrate : 0;
        double low = -1e300, high = 1e300;
        for (int j = 0; j < sync.count; ++j) {
            const scipTimeReading &r = sync.readings[j];
            EXPECT_EQ(r.askedBytes, 4u);
            EXPECT_EQ(r.answeredBytes, 15u);
            const double ms = static_cast<double>((r.sensorTime - sync.readings[0].sensorTime) & 0xFFFFFFu) +
                              sync.readings[0].sensorTime;
            low = std::max(low, r.sentMonotonic + r.askedBytes * perByte - (ms + 1) * 1e-3);
            high = std::min(high, r.answeredMonotonic - r.answeredBytes * perByte - ms * 1e-3);
        }
        EXPECT_LE(low, high);
        EXPECT_GT(offset, low - 0.2e-3);
        EXPECT_LT(offset, high + 1.2e-3);
    }
}

// Seeded by the readings, the estimate is close from the first scans on,
// on every kind of line: the 19200 bps line carries a full scan a second,
// so its first seconds have little else to go on. The bounds leave room for
// a busy machine's late reads, and are still far below the delays.
namespace {

// What a seeded stream's estimate came to over its first seconds.
struct SeededRun {
    std::vector<double> errors, delays;  // ms, each scan's
    std::vector<unsigned long long> sensorMs;
};

// A sensor turning every 25 ms, its clock 200 ppm fast and wrapping 1.5 s
// in, its blocks leaving up to 8 ms late and one in a hundred 30 ms late,
// streamed seeded for 4.5 s with this encoding and scan interval.
void runSeeded(const LineKind &line, EncType_t enc, int interval, SeededRun &run) {
    sim::Config config = sensorOn(line);
    config.scanPeriodMs = 25;
    config.clockDriftPpm = 200;
    config.deliveryJitterMs = 8;
    config.longDelayShare = 0.01;
    config.longDelayMs = 30;
    config.clockStartMs = 16777216 - 1500;
    SimLink link(config);
    scipStream *stream = nullptr;
    {
        testsupport::ConsoleCapture console;
        stream = scipStreamStartSynced(link.port, 0, line.last, 1, interval, enc);
    }
    ASSERT_NE(stream, nullptr);
    std::vector<streamtest::Read> reads;
    const double seconds = 4.5;
    double start = -1;
    for (;;) {
        reads.push_back(streamtest::readOne(stream));
        ASSERT_EQ(reads.back().result, SCIP_STREAM_SCAN) << reads.back().reason;
        const double at = reads.back().scan.arrivalMonotonic;
        if (start < 0) start = at;
        if (at - start > seconds) break;
    }
    EXPECT_EQ(stopQuietly(stream), 0);
    const auto truths = link.sensor.truths();
    const auto sent = link.sensor.sentScans();
    ASSERT_GE(truths.size(), reads.size());
    ASSERT_GE(sent.size(), reads.size());
    for (size_t k = 0; k < reads.size(); ++k) {
        const scipScan &scan = reads[k].scan;
        ASSERT_EQ(scan.sensorTime, truths[k].sensorMs) << "scan " << k;
        ASSERT_EQ(reads[k].values, sent[k]) << "scan " << k;
        run.errors.push_back(std::fabs(scan.hostTimeMonotonic - truths[k].hostMonotonic) * 1e3);
        run.delays.push_back((scan.arrivalMonotonic - truths[k].hostMonotonic) * 1e3);
        run.sensorMs.push_back(scan.sensorTime);
    }
}

// The arrivals are several milliseconds late (8 ms of the echo's transfer
// more at 19200 bps); the estimate is held well within them.
void expectCloseFromTheFirstScans(const SeededRun &run, const std::string &name) {
    const double p50 = percentile(run.errors, 0.5), worst = percentile(run.errors, 1);
    testing::Test::RecordProperty(name + " p50_ms", std::to_string(p50));
    testing::Test::RecordProperty(name + " worst_ms", std::to_string(worst));
    EXPECT_LT(worst, 3.5) << "median " << p50 << " ms";
    EXPECT_LT(p50, 1.6) << "worst " << worst << " ms";
    EXPECT_GT(percentile(run.delays, 0.5), p50 + 1.5);
}

}  // namespace

class SeededStream : public testing::TestWithParam<LineKind> {};

TEST_P(SeededStream, EstimateIsCloseFromTheFirstScans) {
    const LineKind &line = GetParam();
    SeededRun run;
    ASSERT_NO_FATAL_FAILURE(runSeeded(line, ENC_3CHAR, 0, run));
    expectCloseFromTheFirstScans(run, line.name);
}

// Two characters a value ("MS") and a scan interval change what the blocks
// carry and how many turns lie between them, not how close the estimate is:
// the sensor lets the interval's turns pass after each scan it sends, on
// top of those that pass while the line is busy.
TEST(StreamClock, EstimateHoldsForEachEncodingAndScanInterval) {
    struct Case {
        const LineKind &line;
        EncType_t enc;
        int interval;
    };
    const Case cases[] = {
        {kLineKinds[0], ENC_2CHAR, 0},
        {kLineKinds[0], ENC_3CHAR, 3},
        {kLineKinds[1], ENC_2CHAR, 2},
    };
    for (const Case &c : cases) {
        const std::string name = std::string(c.line.name) + (c.enc == ENC_2CHAR ? ", MS" : ", MD") + ", interval " +
                                 std::to_string(c.interval);
        SCOPED_TRACE(name);
        SeededRun run;
        ASSERT_NO_FATAL_FAILURE(runSeeded(c.line, c.enc, c.interval, run));
        ASSERT_GE(run.sensorMs.size(), 20u);
        // The interval is kept: no two scans sent closer than its turns.
        unsigned long long closest = ~0ULL;
        for (size_t k = 1; k < run.sensorMs.size(); ++k)
            closest = std::min(closest, run.sensorMs[k] - run.sensorMs[k - 1]);
        EXPECT_GE(closest, 25u * static_cast<unsigned>(c.interval + 1) - 1);
        expectCloseFromTheFirstScans(run, name);
    }
}

INSTANTIATE_TEST_SUITE_P(StreamClock, SeededStream, testing::ValuesIn(kLineKinds),
                         [](const testing::TestParamInfo<LineKind> &info) {
                             std::string name = info.param.name;
                             for (char &c : name)
                                 if (c == ' ') c = '_';
                             return name;
                         });

// A sensor that refuses its time-adjust mode streams all the same, its
// estimate from the blocks alone; one that breaks off in the middle of the
// readings is taken out of the mode before the stream starts.
TEST(StreamClock, ASyncedStartGoesOnWithoutTheReadings) {
    struct Case {
        const char *name;
        const char *prefix;
        sim::Fault fault;
        bool enteredTheMode;  // the simulator's fault rewrites only the reply
    };
    const Case cases[] = {
        {"TM0 refused", "TM0", sim::faults::status("0E"), false},
        {"a reading without its time stamp", "TM1", sim::faults::keepLines(2), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SimLink link(sensorOn(kLineKinds[0]));
        link.sensor.inject(c.prefix, c.fault);
        scipStream *stream = nullptr;
        {
            testsupport::ConsoleCapture console;
            stream = scipStreamStartSynced(link.port, 0, 100, 1, 0, ENC_3CHAR);
            console.finish();
            EXPECT_NE(console.err(), "") << "the failure is told";
        }
        ASSERT_NE(stream, nullptr);
        const auto reads = streamtest::readMany(stream, 5);
        EXPECT_EQ(stopQuietly(stream), 0);
        ASSERT_EQ(reads.size(), 5u);
        for (const auto &r : reads) EXPECT_EQ(r.result, SCIP_STREAM_SCAN) << r.reason;
        if (c.enteredTheMode) {
            EXPECT_FALSE(link.sensor.timeAdjust()) << "TM2 was not sent";
        }
    }
}

// The stream's clock against a model of a sensor on each kind of line, run
// faster than real time so that the truth is exact and many seconds cost
// little: a mirror that turns on a strict period, a clock that drifts and
// wraps, blocks that leave after a delay (now and then a long one) and take
// the line's time to cross, so that the turns that pass while the line is
// busy go unsent; and the time-adjust exchanges made before the stream, as
// the library makes them.
#include "scipClock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

struct Line {
    const char *name;
    double bytesPerSecond;  // 0: handed over at once (USB)
};
const Line kSerial19200{"paced 19200 bps", 1920};
const Line kSerial115200{"paced 115200 bps", 11520};
const Line kUsb{"USB", 0};

struct Case {
    Line line;
    double periodMs, driftPpm;
    int values;  // three characters each
    double delayMs, longDelayMs, longShare;
    bool exchanges;
};

// A block's size on the line: echo, status, time stamp, data lines of 64
// characters and their check characters, the end line.
double blockBytes(int values) {
    const int chars = 3 * values;
    return 16 + 4 + 6 + chars + 2 * ((chars + 63) / 64) + 1;
}

struct Errors {
    std::vector<double> afterFirstSecond, afterTenSeconds;
};

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[static_cast<size_t>(p * static_cast<double>(v.size() - 1))];
}

class Model {
public:
    // `exchangeClockMs`: how far the clock the exchanges read runs ahead
    // of the one that stamps the scans.
    Model(const Case &c, unsigned seed, double exchangeClockMs = 0)
        : c_(c), rng_(seed), exchangeClockMs_(exchangeClockMs) {}

    // Seconds a number of bytes take on the line.
    double transfer(double bytes) const { return c_.line.bytesPerSecond > 0 ? bytes / c_.line.bytesPerSecond : 0; }
    // The sensor's clock (ms, unwrapped) at host time t.
    double sensorMs(double t) const { return kStartMs + t * (1 + c_.driftPpm * 1e-6) * 1000; }
    uint32_t stamp(double t) const { return static_cast<uint32_t>(static_cast<uint64_t>(std::floor(sensorMs(t))) & 0xFFFFFF); }
    double uniform() { return std::uniform_real_distribution<double>(0, 1)(rng_); }

    // The exchanges: "TM1" written at `at`, read by the sensor a command's
    // transfer later, answered after up to 0.2 ms; the echo's four bytes
    // then cross the line and reach the host's read.
    void exchange(scip::SensorTimeUnwrap &unwrap, std::vector<scip::ScanClock::Exchange> &out, double &t) {
        double roundTrip = 0;
        for (int j = 0; j < 8; ++j) {
            const double sent = t;
            const double stamped = sent + transfer(4) + uniform() * 2e-4;
            const double began = stamped + uniform() * 1e-4;
            const double reply = began + transfer(4) + readLatency();
            out.push_back({unwrap.next(stamp(stamped + exchangeClockMs_ * 1e-3)), sent, reply, 4, 4});
            roundTrip = std::max(roundTrip, began + transfer(15) - sent);
            // Spread over the sensor's millisecond, as the library does.
            t = sent + (std::ceil((roundTrip + 5e-4) * 1e3) + 0.618) * 1e-3;
        }
    }

    double readLatency() { return uniform() * 1e-4; }
    double delay() {
        if (uniform() < c_.longShare) return c_.longDelayMs * 1e-3;
        return uniform() * c_.delayMs * 1e-3;
    }

    Errors run(double seconds) {
        scip::ScanClock clock;
        scip::SensorTimeUnwrap unwrap;
        scip::LinePace pace;
        double t = 0.3;
        if (c_.exchanges) {
            std::vector<scip::ScanClock::Exchange> seeds;
            exchange(unwrap, seeds, t);
            clock.seed(seeds.data(), static_cast<int>(seeds.size()));
        }
        const double period = c_.periodMs * 1e-3;
        const double bytes = blockBytes(c_.values);
        double lineFree = t, lastTurn = -1;
        double streamStart = -1;
        Errors errors;
        for (uint64_t index = 0;; ++index) {
            // The next turn after the line is free.
            const double turn = std::max(std::ceil(lineFree / period), lastTurn + 1);
            lastTurn = turn;
            const double taken = turn * period + (uniform() - 0.5) * 1e-4;
            if (streamStart < 0) streamStart = taken;
            if (taken - streamStart > seconds) break;
            const double leaves = taken + delay();
            lineFree = leaves + transfer(bytes);
            const auto blockBytes = static_cast<unsigned long long>(bytes);
            if (c_.line.bytesPerSecond > 0) pace.add(blockBytes - 16, transfer(bytes - 16), blockBytes);
            else pace.add(blockBytes - 16, 1e-4, blockBytes);
            // The stream's own correction finds when the block began to leave.
            const double sent = leaves + readLatency();
            const double estimate = clock.stamped(index, unwrap.next(stamp(taken)), sent, pace);
            const double error = std::fabs(estimate - taken) * 1e3;
            if (taken - streamStart >= 1) errors.afterFirstSecond.push_back(error);
            if (taken - streamStart >= 10) errors.afterTenSeconds.push_back(error);
        }
        return errors;
    }

private:
    static constexpr double kStartMs = 16777216.0 - 20000;  // the wrap 20 s in
    Case c_;
    std::mt19937 rng_;
    double exchangeClockMs_;
};

struct Summary {
    double p99, worst, p99AfterTen;
};

Summary summarize(const Case &c) {
    std::vector<double> first, ten;
    for (unsigned seed = 1; seed <= 10; ++seed) {
        Model model(c, seed);
        const Errors e = model.run(40);
        first.insert(first.end(), e.afterFirstSecond.begin(), e.afterFirstSecond.end());
        ten.insert(ten.end(), e.afterTenSeconds.begin(), e.afterTenSeconds.end());
    }
    return {percentile(first, 0.99), percentile(first, 1), percentile(ten, 0.99)};
}

}  // namespace

// Ten runs of 40 s each, judged from the first second on and from the
// tenth. On USB the estimate holds a millisecond at the 99th percentile and
// two at worst, 0.6 ms after ten seconds (a turn of 100 ms and a crystal
// 500 ppm off, a little more). A paced line carries fewer blocks (a full
// scan takes 1.1 s at 19200 bps, 0.19 s at 115200 bps), each late by a
// delay of its own, so the estimate has less to go on there: those rows
// hold what it reaches, a fifth or so above it.
TEST(LineModel, EstimateOnEachLineFromTheFirstSecondOn) {
    struct Row {
        Case c;
        Summary most;
    };
    const Row rows[] = {
        {{kUsb, 25, 200, 682, 5, 0, 0, true}, {1.0, 2.0, 0.6}},
        {{kUsb, 25, -500, 682, 8, 30, 0.01, true}, {1.0, 2.0, 0.6}},
        {{kUsb, 100, 500, 682, 8, 30, 0.01, true}, {1.2, 2.4, 0.6}},
        {{kUsb, 25, 200, 682, 5, 0, 0, false}, {1.0, 2.0, 0.6}},
        {{kSerial115200, 25, 200, 682, 5, 0, 0, true}, {0.8, 2.3, 0.6}},
        {{kSerial115200, 25, -500, 682, 8, 30, 0.01, true}, {1.1, 2.0, 0.5}},
        // A block that leaves 30 ms late lets a turn more pass; its stamps
        // keep their line, and the early fit runs on through a second block
        // (its first took 13 s), weighing the late block as a stray.
        {{kSerial115200, 25, 200, 682, 8, 30, 0.01, true}, {1.0, 2.4, 0.5}},
        // Two turns a block of 100 ms: the stamps' places in their
        // milliseconds move by 0.04 ms a block, so the first scans are placed
        // only seconds later, and placed again then.
        {{kSerial115200, 100, -200, 682, 5, 0, 0, true}, {0.9, 1.2, 0.6}},
        {{kSerial19200, 25, 200, 682, 5, 0, 0, true}, {1.6, 2.2, 1.6}},
        // A clock slow by nearly all a crystal may be, its first scans'
        // milliseconds not yet placed: one placed late in it must not keep
        // the true rate out (that left the estimate 6 ms early after 40 s).
        {{kSerial19200, 25, -500, 682, 5, 0, 0, true}, {2.6, 3.1, 2.2}},
        {{kSerial19200, 100, 500, 682, 8, 30, 0.01, true}, {2.4, 3.2, 2.1}},
    };
    for (const Row &row : rows) {
        const Case &c = row.c;
        SCOPED_TRACE(std::string(c.line.name) + ", a turn every " + std::to_string(c.periodMs) + " ms, " +
                     std::to_string(c.driftPpm) + " ppm, delays up to " + std::to_string(c.delayMs) + " ms" +
                     (c.longShare > 0 ? " and now and then 30 ms" : "") + (c.exchanges ? ", seeded" : ", unseeded"));
        const Summary s = summarize(c);
        EXPECT_LE(s.p99, row.most.p99) << "worst " << s.worst << ", after 10 s p99 " << s.p99AfterTen;
        EXPECT_LE(s.worst, row.most.worst) << "p99 " << s.p99;
        EXPECT_LE(s.p99AfterTen, row.most.p99AfterTen);
    }
}

// On a line that brings a block a second, the exchanges are what the
// first seconds have: without them the worst scan is later by far.
TEST(LineModel, ExchangesTightenASparseLinesFirstSeconds) {
    Case c{kSerial19200, 25, 200, 682, 5, 0, 0, true};
    const Summary seeded = summarize(c);
    c.exchanges = false;
    const Summary unseeded = summarize(c);
    EXPECT_LT(seeded.worst, unseeded.worst - 0.5) << "seeded p99 " << seeded.p99 << ", unseeded " << unseeded.p99;
}

// A sensor whose time-adjust clock runs behind the one that stamps its
// scans: its exchanges would place the scans late, after blocks that have
// already come. Such arrivals drop the seed. (A clock running ahead looks
// like blocks that always leave late, and the seed is then believed while
// it lasts.)
TEST(LineModel, ExchangesOfAClockBehindTheStampsAreDropped) {
    for (double offsetMs : {-3.0, -6.0, -40.0}) {
        SCOPED_TRACE(std::to_string(offsetMs) + " ms");
        const Case c{kUsb, 25, 200, 682, 5, 0, 0, true};
        std::vector<double> first;
        for (unsigned seed = 1; seed <= 5; ++seed) {
            Model model(c, seed, offsetMs);
            const Errors e = model.run(10);
            first.insert(first.end(), e.afterFirstSecond.begin(), e.afterFirstSecond.end());
        }
        EXPECT_LT(percentile(first, 0.99), 1.0) << "worst " << percentile(first, 1);
        EXPECT_LT(percentile(first, 1), 2.0);
    }
}

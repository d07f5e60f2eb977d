// The sensor clock's unwrapping, the line's pace and the estimate of when a
// scan was taken, fed with arrivals made up here so that the truth is known.
#include "scipClock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

using scip::ClockEstimate;
using scip::LinePace;
using scip::SensorTimeUnwrap;

TEST(SensorTimeUnwrap, CountsOnPastTheWrapAndStepsBackWithin) {
    struct Case {
        const char *name;
        std::vector<uint32_t> stamps;
        std::vector<uint64_t> counts;
    };
    const uint32_t top = 0xFFFFFF;
    const Case cases[] = {
        {"plain", {5, 105, 205}, {5, 105, 205}},
        {"across the wrap", {top - 10, top, 4, 1000}, {top - 10, top, top + 5, top + 1001}},
        {"twice around",
         {top - 1, 1, 0x800000, top - 1, 1},
         {top - 1, top + 2, top + 1 + 0x800000, 2 * top, 2 * top + 3}},
        {"a small step back stays a step back", {1000, 990, 1010}, {1000, 990, 1010}},
        {"back across the wrap", {3, top - 2}, {3, 0}},
        {"bits above 24 ignored", {0x1000010u, 0x1000020u}, {0x10, 0x20}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SensorTimeUnwrap unwrap;
        std::vector<uint64_t> got;
        for (uint32_t s : c.stamps) got.push_back(unwrap.next(s));
        EXPECT_EQ(got, c.counts);
    }
}

TEST(LinePace, TellsAPacedLineFromOneThatHandsBlocksOverAtOnce) {
    LinePace none;
    EXPECT_EQ(none.transferSeconds(16), 0) << "nothing known yet";

    LinePace serial;  // 115200 bps: 11520 characters a second
    for (int k = 0; k < 20; ++k) serial.add(2304, 0.2);
    EXPECT_NEAR(serial.bytesPerSecond(), 11520, 1);
    EXPECT_NEAR(serial.transferSeconds(16), 16 / 11520.0, 1e-9);

    LinePace usb;  // whole blocks within a fraction of a millisecond
    for (int k = 0; k < 20; ++k) usb.add(2304, 0.0003);
    EXPECT_EQ(usb.bytesPerSecond(), 0);
    EXPECT_EQ(usb.transferSeconds(16), 0);

    LinePace mostlySerial;  // a few blocks read late, their bytes all waiting at once
    for (int k = 0; k < 20; ++k) mostlySerial.add(2304, k % 4 == 0 ? 0.0001 : 0.2);
    EXPECT_NEAR(mostlySerial.bytesPerSecond(), 11520, 1);

    LinePace tiny;  // blocks too short to tell anything
    for (int k = 0; k < 20; ++k) tiny.add(20, 0.5);
    EXPECT_EQ(tiny.bytesPerSecond(), 0);
}

namespace {

struct Errors {
    double p50 = 0, p99 = 0, worst = 0;
};

Errors summarize(std::vector<double> errors) {
    for (double &e : errors) e = std::fabs(e);
    std::sort(errors.begin(), errors.end());
    Errors s;
    if (errors.empty()) return s;
    s.p50 = errors[errors.size() / 2];
    s.p99 = errors[static_cast<size_t>(0.99 * static_cast<double>(errors.size() - 1))];
    s.worst = errors.back();
    return s;
}

// A sensor whose clock starts at `startMs` and runs `driftPpm` fast, taking
// a scan every `periodMs`; each block arrives after a delay spread evenly
// between 0 and `jitterMs`. Returns |estimate - truth| of the scans after
// `settleSeconds`, in milliseconds.
std::vector<double> simulate(ClockEstimate &clock, double driftPpm, double jitterMs, double periodMs, double seconds,
                             double settleSeconds, double startMs, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> jitter(0, jitterMs * 1e-3);
    SensorTimeUnwrap unwrap;
    const double hostStart = 5000.25;  // some monotonic time
    std::vector<double> errors;
    for (double t = 0; t < seconds; t += periodMs * 1e-3) {
        const double sensorMs = std::floor(startMs + t * (1 + driftPpm * 1e-6) * 1000);
        const uint64_t count = unwrap.next(static_cast<uint32_t>(static_cast<uint64_t>(sensorMs) & 0xFFFFFF));
        const double taken = hostStart + t;
        clock.add(static_cast<double>(count) * 1e-3, taken + jitter(rng));
        const double estimate = clock.hostAt(static_cast<double>(count) * 1e-3);
        if (t >= settleSeconds) errors.push_back((estimate - taken) * 1e3);
    }
    return errors;
}

}  // namespace

TEST(ClockEstimate, FollowsTheTrueScanTimesUnderDriftAndJitter) {
    struct Case {
        const char *name;
        double driftPpm, jitterMs, periodMs, seconds;
        double p99Ms;  // bound on the 99th percentile of the error
    };
    const Case cases[] = {
        {"no drift, no jitter", 0, 0, 25, 10, 0.55},
        {"200 ppm fast, 5 ms jitter, 40 scans a second", 200, 5, 25, 30, 1.6},
        {"200 ppm slow, 5 ms jitter, 40 scans a second", -200, 5, 25, 30, 1.6},
        {"200 ppm, 5 ms jitter, 10 scans a second", 200, 5, 100, 60, 2.2},
    };
    for (const Case &c : cases) {
        for (unsigned seed = 1; seed <= 3; ++seed) {
            SCOPED_TRACE(std::string(c.name) + ", seed " + std::to_string(seed));
            ClockEstimate clock;
            const Errors e =
                summarize(simulate(clock, c.driftPpm, c.jitterMs, c.periodMs, c.seconds, 2.0, 16777000, seed));
            EXPECT_LT(e.p99, c.p99Ms) << "median " << e.p50 << " ms, worst " << e.worst << " ms";
            EXPECT_LT(e.p50, 0.5);
            // The drift itself is found, not just followed.
            EXPECT_NEAR(clock.rate(), 1 / (1 + c.driftPpm * 1e-6), 30e-6);
        }
    }
}

TEST(ClockEstimate, ALongRunKeepsTheWindowAndTheDrift) {
    // Well past the window's length, so that old samples leave it.
    ClockEstimate clock;
    const Errors e = summarize(simulate(clock, 150, 3, 10, 120, 2.0, 0, 11));
    EXPECT_LT(e.p99, 1.2) << "median " << e.p50 << " worst " << e.worst;
    clock.reset();
    for (int k = 0; k < 3 * ClockEstimate::kWindow; ++k) clock.add(k * 0.01 * (1 + 150e-6), 100 + k * 0.01);
    EXPECT_EQ(clock.samples(), ClockEstimate::kWindow);
    EXPECT_NEAR(clock.rate(), 1 / (1 + 150e-6), 2e-6);
}

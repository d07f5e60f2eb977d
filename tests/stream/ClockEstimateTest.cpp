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
using scip::StampFraction;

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
    for (int k = 0; k < 20; ++k) serial.add(2304, 0.2, 2304 + 16);
    EXPECT_NEAR(serial.bytesPerSecond(), 11520, 1);
    EXPECT_NEAR(serial.transferSeconds(16), 16 / 11520.0, 1e-9);

    LinePace usb;  // whole blocks within a fraction of a millisecond
    for (int k = 0; k < 20; ++k) usb.add(2304, 0.0003, 2304 + 16);
    EXPECT_EQ(usb.bytesPerSecond(), 0);
    EXPECT_EQ(usb.transferSeconds(16), 0);

    LinePace mostlySerial;  // a few blocks read late, their bytes all waiting at once
    for (int k = 0; k < 20; ++k) mostlySerial.add(2304, k % 4 == 0 ? 0.0001 : 0.2, 2304 + 16);
    EXPECT_NEAR(mostlySerial.bytesPerSecond(), 11520, 1);

    // A USB line on a busy host: more than half the blocks read in two
    // pieces, the second some milliseconds after the first, each seemingly
    // slow at a rate of its own. No line carries them at such a rate.
    LinePace busyUsb;
    for (int k = 0; k < 20; ++k) busyUsb.add(1024, k % 9 < 5 ? 0.02 + 0.006 * (k % 9) : 0.0001, 1024 + 16);
    EXPECT_EQ(busyUsb.bytesPerSecond(), 0);
    EXPECT_EQ(busyUsb.transferSeconds(2100), 0);

    LinePace tiny;  // blocks too short to tell anything
    for (int k = 0; k < 20; ++k) tiny.add(20, 0.5, 20 + 16);
    EXPECT_EQ(tiny.bytesPerSecond(), 0);
}

// Where the handle's bit rate is known, only a pace that rate gives counts:
// a reader that a busy host wakes late takes each block of a USB line in
// pieces, steadily enough for every block to agree on a rate of the host's
// making, and correcting for it would place every scan that much early.
TEST(LinePace, CountsOnlyAPaceTheLinesBitRateGives) {
    struct Case {
        const char *name;
        int bitrate;            // the handle's; 0: not known
        unsigned long long bytes;  // of each block, over `seconds`
        double seconds;
        double paced;  // the verdict's bytes a second; 0: not paced
    };
    const Case cases[] = {
        // Half of a 2.2 kB block 20 ms after the other half, every block.
        {"USB read in pieces, line set to 19200 bps", 19200, 1100, 0.02, 0},
        {"USB read in pieces, line set to 115200 bps", 115200, 1100, 0.02, 0},
        {"USB read in pieces, rate not known", 0, 1100, 0.02, 55000},
        {"19200 bps, 8N1", 19200, 1920, 1.0, 1920},
        {"115200 bps, 8N1", 115200, 2304, 0.2, 11520},
        {"115200 bps, a parity bit", 115200, 2304, 0.22, 2304 / 0.22},
        {"a line set to 115200 bps that brings 19200", 115200, 1920, 1.0, 0},
        {"a line set to 19200 bps that brings 115200", 19200, 2304, 0.2, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LinePace pace;
        pace.setLineBitrate(c.bitrate);
        for (int k = 0; k < 20; ++k) pace.add(c.bytes, c.seconds, c.bytes + 16);
        EXPECT_NEAR(pace.bytesPerSecond(), c.paced, 1);
        EXPECT_NEAR(pace.transferSeconds(1100), c.paced > 0 ? 1100 / c.paced : 0, 1e-9);
    }
}

// A verdict of "paced" that a busy host's late reads made within what the
// line's rate gives does not stay once the blocks come whole in one read
// again (nothing more arrives after the echo's read); a paced line keeps
// its pace through a few blocks read so late that they came whole, and
// short blocks whole in one read tell nothing either way.
TEST(LinePace, BlocksWholeInOneReadOutvoteAPaceTheyDoNotShow) {
    struct Case {
        const char *name;
        unsigned long long laterBytes;  // of each block before the change
        double seconds;
        unsigned long long wholeBlockBytes;  // then blocks of this size, whole in one read
        int wholeBlocks;
        double paced;  // the verdict's bytes a second after them; 0: not paced
    };
    const Case cases[] = {
        {"USB pieces at a pace a 115200 bps line gives, then whole blocks", 2200, 0.2, 2216, 9, 0},
        {"a 115200 bps line, two blocks of nine read late and whole", 2200, 0.2, 2216, 2, 11000},
        {"a 115200 bps line, short blocks whole in one read", 2200, 0.2, 200, 9, 11000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LinePace pace;
        pace.setLineBitrate(115200);
        for (int k = 0; k < LinePace::kBlocks; ++k) pace.add(c.laterBytes, c.seconds, c.laterBytes + 16);
        ASSERT_NEAR(pace.bytesPerSecond(), 11000, 1) << "the pace before the change";
        for (int k = 0; k < c.wholeBlocks; ++k) pace.add(0, 0, c.wholeBlockBytes);
        EXPECT_NEAR(pace.bytesPerSecond(), c.paced, 1);
    }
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

// How long a block takes from its scan to the host, in seconds.
enum class Delay {
    kUniform,      // evenly spread over 0 to 5 ms
    kExponential,  // mostly fast, a long tail: a mean of 1.5 ms
    kRarelyFast,   // 2 to 6 ms, and one block in fifty within 0.2 ms
};

const char *delayName(Delay d) {
    switch (d) {
        case Delay::kUniform: return "uniform 0-5 ms";
        case Delay::kExponential: return "exponential, mean 1.5 ms";
        case Delay::kRarelyFast: return "2-6 ms, one in fifty fast";
    }
    return "?";
}

// A sensor whose clock shows `startMs` at host time 0 and runs `driftPpm`
// fast, taking a scan every `periodMs` of the host's clock (give or take
// 50 us, as a scan's turn is never exact). Its stamps are the whole
// milliseconds of its clock, 24 bits of them.
class Sensor {
public:
    Sensor(double driftPpm, Delay delay, double periodMs, double startMs, unsigned seed)
        : rate_(1 + driftPpm * 1e-6), delay_(delay), periodMs_(periodMs), startMs_(startMs), rng_(seed) {}

    struct Scan {
        double hostSeconds;  // when it was taken: the truth
        uint64_t index;      // the block's number
        uint64_t stampMs;    // its stamp, unwrapped
        double arrival;
    };

    // The next scan; `hostJump` moves the host's clock on first (a stall),
    // `sensorJumpMs` the sensor's alone (a reset sets it back).
    Scan next(double hostJump = 0, double sensorJumpMs = 0) {
        t_ += hostJump;
        sensorOffsetMs_ += sensorJumpMs;
        const double taken = t_ + uniform_(rng_) * 5e-5;
        t_ += periodMs_ * 1e-3;
        const double shown = std::max(0.0, std::floor(startMs_ + sensorOffsetMs_ + taken * rate_ * 1000));
        const uint64_t count = unwrap_.next(static_cast<uint32_t>(static_cast<uint64_t>(shown) & 0xFFFFFF));
        return {kHostStart + taken, index_++, count, kHostStart + taken + delay()};
    }

private:
    static constexpr double kHostStart = 5000.25;  // some monotonic time
    double delay() {
        switch (delay_) {
            case Delay::kUniform: return uniform_(rng_) * 5e-3;
            case Delay::kExponential: return std::exponential_distribution<double>(1 / 1.5e-3)(rng_);
            case Delay::kRarelyFast:
                return uniform_(rng_) < 0.02 ? uniform_(rng_) * 0.2e-3 : 2e-3 + uniform_(rng_) * 4e-3;
        }
        return 0;
    }
    double rate_;
    Delay delay_;
    double periodMs_, startMs_;
    std::mt19937 rng_;
    std::uniform_real_distribution<double> uniform_{0, 1};
    SensorTimeUnwrap unwrap_;
    double t_ = 0, sensorOffsetMs_ = 0;
    uint64_t index_ = 0;
};

// The stream's use of the estimate on a line whose pace is not known: the
// arrivals are the blocks' own times.
struct StreamClock {
    scip::ScanClock clock;
    LinePace unpaced;
    double rate() const { return clock.estimate().rate(); }
    int samples() const { return clock.estimate().samples(); }
};

double estimate(StreamClock &clock, const Sensor::Scan &scan) {
    return clock.clock.stamped(scan.index, scan.stampMs, scan.arrival, clock.unpaced);
}

// Errors (ms) of the scans from `fromSeconds` on, over the next `seconds` of scans.
std::vector<double> run(StreamClock &clock, Sensor &sensor, double seconds, double fromSeconds) {
    std::vector<double> errors;
    double start = -1;
    for (double t = 0; t < seconds;) {
        const Sensor::Scan scan = sensor.next();
        if (start < 0) start = scan.hostSeconds;
        t = scan.hostSeconds - start;
        const double e = estimate(clock, scan);
        if (t >= fromSeconds) errors.push_back((e - scan.hostSeconds) * 1e3);
    }
    return errors;
}

}  // namespace

// The bounds sit well above the benchmark's target and well below the
// delays themselves: a lagging estimate, one that follows the arrivals or
// one that extrapolates a wrong drift over the window misses them. A stamp's
// whole milliseconds alone give up to half a millisecond either way.
TEST(ClockEstimate, FollowsTheTrueScanTimesUnderDriftAndJitter) {
    struct Case {
        double driftPpm;
        Delay delay;
        double periodMs, seconds;
        double fromSeconds;  // judged from here on: the first fast block has come
        double p99Ms;
    };
    const Case cases[] = {
        {0, Delay::kUniform, 25, 30, 2, 1.3},  // the stamps' whole milliseconds alone
        {200, Delay::kUniform, 25, 30, 2, 1.6},
        {-200, Delay::kUniform, 25, 30, 2, 1.6},
        {500, Delay::kUniform, 25, 30, 2, 1.6},
        {-500, Delay::kUniform, 25, 30, 2, 1.6},
        {200, Delay::kUniform, 100, 80, 5, 1.6},  // ten scans a second: a window of 51 s
        {-500, Delay::kUniform, 100, 80, 5, 1.6},
        {200, Delay::kExponential, 25, 30, 2, 1.2},
        {-500, Delay::kExponential, 25, 30, 2, 1.2},
        {500, Delay::kExponential, 100, 80, 5, 1.2},
        // Between fast blocks the floor is the slow ones': the p99 shows the
        // longest such stretch, the median whether the fast ones are kept.
        {200, Delay::kRarelyFast, 25, 60, 15, 3.5},
        {-500, Delay::kRarelyFast, 25, 60, 15, 3.5},
        {500, Delay::kRarelyFast, 25, 60, 15, 3.5},
    };
    for (const Case &c : cases) {
        for (unsigned seed = 1; seed <= 3; ++seed) {
            SCOPED_TRACE(std::to_string(c.driftPpm) + " ppm, " + delayName(c.delay) + ", a scan every " +
                         std::to_string(c.periodMs) + " ms, seed " + std::to_string(seed));
            StreamClock clock;
            Sensor sensor(c.driftPpm, c.delay, c.periodMs, 16777216 - 3000, seed);  // wraps 3 s in
            const Errors e = summarize(run(clock, sensor, c.seconds, c.fromSeconds));
            EXPECT_LT(e.p99, c.p99Ms) << "median " << e.p50 << " ms, worst " << e.worst << " ms";
            EXPECT_LT(e.p50, 0.8);
            // The drift itself is found, not just followed.
            EXPECT_NEAR(clock.rate(), 1 / (1 + c.driftPpm * 1e-6), 100e-6);
        }
    }
}

TEST(ClockEstimate, IsSaneFromTheFirstScan) {
    // The first scan can only be its arrival; the next are never far off
    // the truth, drift or none, while the window is still short.
    for (double drift : {-500.0, 0.0, 500.0}) {
        for (unsigned seed = 1; seed <= 5; ++seed) {
            SCOPED_TRACE(std::to_string(drift) + " ppm, seed " + std::to_string(seed));
            StreamClock clock;
            Sensor sensor(drift, Delay::kUniform, 25, 1000, seed);
            const Sensor::Scan first = sensor.next();
            EXPECT_EQ(estimate(clock, first), first.arrival);
            for (int k = 1; k < 400; ++k) {  // 10 s
                const Sensor::Scan scan = sensor.next();
                const double error = (estimate(clock, scan) - scan.hostSeconds) * 1e3;
                // While the window is short, the drift and the stamps'
                // fractions are guesses from a few seconds: a scan may be
                // placed up to about a millisecond and a half early, never
                // as far as the delays themselves (up to 5 ms).
                ASSERT_GT(error, -1.5) << "scan " << k;
                ASSERT_LT(error, 5.0) << "scan " << k;  // never later than the arrival
            }
        }
    }
}

TEST(ClockEstimate, StartsAgainOnAnotherClockAndKeepsItsOwnAcrossAStall) {
    struct Case {
        const char *name;
        double hostJump, sensorJumpMs;
        bool startsAgain;
    };
    const Case cases[] = {
        {"the sensor reset to 0", 0, -61000, true},
        {"the stamps jumped 10 s ahead", 0, 10000, true},
        {"the stamps jumped an hour ahead", 0, 3600000, true},
        {"the host slept 3 s while the sensor counted on", 0, 3000, true},
        {"the stream stalled for 20 s", 20, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        StreamClock clock;
        Sensor sensor(300, Delay::kUniform, 25, 1000, 7);
        run(clock, sensor, 60, 60);
        const int before = clock.samples();
        const Sensor::Scan jumped = sensor.next(c.hostJump, c.sensorJumpMs);
        std::vector<double> errors = {(estimate(clock, jumped) - jumped.hostSeconds) * 1e3};
        const std::vector<double> after = run(clock, sensor, 5, 0);
        errors.insert(errors.end(), after.begin(), after.end());
        if (c.startsAgain)
            EXPECT_LE(clock.samples(), 1 + static_cast<int>(after.size())) << "the old window was kept";
        else
            EXPECT_GE(clock.samples(), before) << "the window started again";
        const Errors e = summarize(errors);
        EXPECT_LT(e.worst, 5.0) << "median " << e.p50;
        EXPECT_LT(e.p50, 1.0);
    }
}

TEST(ClockEstimate, ALongRunKeepsTheWindowAndFollowsAChangingDrift) {
    // Well past the window's length, so that old samples leave it; the drift
    // turns half way, as a crystal's does when it warms.
    StreamClock clock;
    Sensor fast(150, Delay::kUniform, 10, 0, 11);
    const Errors e = summarize(run(clock, fast, 120, 2.0));
    EXPECT_LT(e.p99, 1.3) << "median " << e.p50 << " worst " << e.worst;
    EXPECT_GE(clock.samples(), ClockEstimate::kWindow - ClockEstimate::kBlock + 1);
    EXPECT_LE(clock.samples(), ClockEstimate::kWindow);

    // Without jitter the rate is exact, and follows a turn of the drift
    // within a window.
    ClockEstimate exact;
    double sensor = 0, host = 100;
    for (int k = 0; k < 3 * ClockEstimate::kWindow; ++k, sensor += 0.01 * (1 + 150e-6), host += 0.01)
        exact.add(sensor, host);
    EXPECT_NEAR(exact.rate(), 1 / (1 + 150e-6), 2e-6);
    for (int k = 0; k < 2 * ClockEstimate::kWindow; ++k, sensor += 0.01 * (1 - 150e-6), host += 0.01)
        exact.add(sensor, host);
    EXPECT_NEAR(exact.rate(), 1 / (1 - 150e-6), 2e-6);
    EXPECT_NEAR(exact.hostAt(sensor), host, 1e-6);
}

// Where in its millisecond each scan was taken, from stamps alone: scans at
// a steady period of the sensor's clock (give or take 50 us of the turn),
// each stamped with the millisecond it fell in.
namespace {

// Block `index`, whose scan the sensor took at `takenMs`, placed by the
// fraction from its stamp: how far from the truth (ms), or infinity when
// the place lies outside the stamp's millisecond.
double placingError(StampFraction &fraction, uint64_t index, double takenMs) {
    const auto stamp = static_cast<uint64_t>(std::floor(takenMs));
    const double found = fraction.sensorMs(index, stamp);
    if (!(found >= static_cast<double>(stamp) && found < static_cast<double>(stamp) + 1)) return HUGE_VAL;
    return std::fabs(found - takenMs);
}

}  // namespace

TEST(StampFraction, FindsWhereInItsMillisecondEachScanWasTaken) {
    struct Case {
        const char *name;
        double periodMs;  // in the sensor's milliseconds
        double worstMs;   // judged after the first window
        // Turns between two blocks, and one more after every this many
        // blocks (0: never).
        int turnsPerBlock = 1, oneMoreEvery = 0;
    };
    const Case cases[] = {
        {"40 scans a second, 200 ppm", 25.005, 0.12},
        {"40 scans a second, -500 ppm", 24.9875, 0.12},
        // Two carries a window: the line is known less well.
        {"10 scans a second, 37 ppm", 100.0037, 0.3},
        // Three fractions only, a third apart: which third is not told.
        {"a period of a third of a millisecond over", 25.3333, 0.2},
        // Every stamp in the same place of its millisecond: no more than the
        // middle can be told (the clock estimate takes up the rest).
        {"a whole number of milliseconds", 25.0, 0.56},
        // On a paced line a full scan takes several turns to cross, so the
        // blocks show every 8th turn (115200 bps) or every 12th (100 ms
        // turns), and a block that leaves late lets one turn more pass: the
        // window counts in the sensor's own turns from there on and keeps
        // its line, rather than starting again and placing the next scans in
        // the middle of their milliseconds. (At 45 turns a block, 19200 bps,
        // one turn more or fewer fits the stamps as well: that window starts
        // again.)
        {"8 turns a block, 200 ppm, one in 23 a turn more", 25.005, 0.15, 8, 23},
        {"8 turns a block, -500 ppm, one in 23 a turn more", 24.9875, 0.15, 8, 23},
        {"12 turns a block of 100 ms, 300 ppm, one in 23 a turn more", 100.03, 0.15, 12, 23},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::mt19937 rng(3);
        std::uniform_real_distribution<double> turn(-25e-3, 25e-3);
        StampFraction fraction;
        double worst = 0;
        const double start = 16777216.0 - 2000.37;
        uint64_t turns = 0;
        for (uint64_t k = 0; k < 4 * StampFraction::kWindow; ++k) {
            const double error = placingError(fraction, k, start + static_cast<double>(turns) * c.periodMs + turn(rng));
            ASSERT_LT(error, HUGE_VAL) << "scan " << k << " placed outside its stamp's millisecond";
            if (k >= StampFraction::kWindow) worst = std::max(worst, error);
            const bool oneMore = c.oneMoreEvery > 0 && k % static_cast<uint64_t>(c.oneMoreEvery) == 7;
            turns += static_cast<uint64_t>(c.turnsPerBlock) + (oneMore ? 1 : 0);
        }
        EXPECT_LT(worst, c.worstMs);
    }
}

// Two turns of 100.02 ms a block: each stamp falls 0.04 ms later in its
// millisecond than the last, so for a while every stamp lies alike in its
// millisecond and tells only that the scan lies somewhere in it. A scan is
// said to be placed only once the stamps tell where, and then it is.
TEST(StampFraction, PlacesAScanOnlyOnceTheStampsTellWhere) {
    StampFraction fraction;
    const double start = 16777216.0 - 2000 + 0.3, blockMs = 200.04;
    const int carry = 18;  // the first stamp past the next millisecond
    for (int k = 0; k < 3 * carry; ++k) {
        const double taken = start + k * blockMs;
        const double error = placingError(fraction, static_cast<uint64_t>(k), taken);
        SCOPED_TRACE("block " + std::to_string(k));
        ASSERT_LT(error, HUGE_VAL);
        if (k < carry) {
            EXPECT_FALSE(fraction.placed());
            EXPECT_LE(error, 0.5);
        } else {
            EXPECT_TRUE(fraction.placed());
            EXPECT_LE(error, 0.2);
        }
    }
}

TEST(StampFraction, StartsAgainWhereTheStampsLeaveTheLine) {
    // Scans the sensor skipped unsent, or lost blocks counted, keep the
    // line; the sensor's clock set back or jumping ahead starts it again.
    // Each scan's time stays within its stamp's millisecond, and the line is
    // found again within a window.
    struct Case {
        const char *name;
        uint64_t indexStep;  // the block numbers' step at the break
        double stampJumpMs;
        bool keepsTheLine;
    };
    const Case cases[] = {
        {"a scan skipped unsent", 1, 25.005, true},    {"three scans skipped unsent", 1, 3 * 25.005, true},
        {"two lost blocks, counted", 3, 0, true},      {"the stamps set back", 1, -30000, false},
        {"the stamps jumped ahead", 1, 5000.4, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        StampFraction fraction;
        double taken = 500000.2, worstAfter = 0, worstAtBreak = 0;
        uint64_t index = 0;
        for (int k = 0; k < 3 * StampFraction::kWindow; ++k) {
            if (k == StampFraction::kWindow) {
                index += c.indexStep - 1;
                taken += c.stampJumpMs + static_cast<double>(c.indexStep - 1) * 25.005;
            }
            const double error = placingError(fraction, index, taken);
            ASSERT_LT(error, HUGE_VAL) << "scan " << k << " placed outside its stamp's millisecond";
            if (k >= 2 * StampFraction::kWindow) worstAfter = std::max(worstAfter, error);
            if (k >= StampFraction::kWindow && k < StampFraction::kWindow + 64) worstAtBreak = std::max(worstAtBreak, error);
            ++index;
            taken += 25.005;
        }
        EXPECT_LT(worstAfter, 0.1);
        if (c.keepsTheLine) {
            EXPECT_LT(worstAtBreak, 0.1) << "the line was lost at the break";
        }
    }
}

// Once the stamps' bounds place the newest scan, the first scans are placed
// again from the same window: each within its own stamp's millisecond, and
// said to be placed (its earliest time its place) only where its own bounds
// are close. A window of few carries leans its least-squares line, and far
// from the newest scan that line misses by more than the middle of the
// millisecond would.
TEST(StampFraction, PlacesTheEarlierScansOnlyWhereTheirOwnStampsTell) {
    const double periods[] = {25.005, 24.9875, 100.0037, 100.02, 200.04, 25.05};
    for (double periodMs : periods) {
        SCOPED_TRACE("a scan every " + std::to_string(periodMs) + " ms");
        double worstPlaced = 0, worstOther = 0;
        int placedScans = 0;
        for (unsigned seed = 1; seed <= 40; ++seed) {
            std::mt19937 rng(seed);
            std::uniform_real_distribution<double> turn(-50e-3, 50e-3), start(0, 1);
            StampFraction fraction;
            std::vector<double> taken;
            const double first = 1037 + start(rng);
            for (int k = 0; k <= ClockEstimate::kEarlySamplesMax; ++k) {
                taken.push_back(first + k * periodMs + turn(rng));
                fraction.sensorMs(static_cast<uint64_t>(k), static_cast<uint64_t>(std::floor(taken.back())));
                if (!fraction.lineHolds()) continue;
                for (int ago = 1; ago <= fraction.earlierScans(); ++ago) {
                    const double truth = taken[static_cast<size_t>(k - ago)], stamp = std::floor(truth);
                    double earliest = 0;
                    const double place = fraction.placedBefore(ago, earliest);
                    ASSERT_GE(place, stamp) << "scan " << k - ago << " placed outside its stamp's millisecond";
                    ASSERT_LT(place, stamp + 1) << "scan " << k - ago << " placed outside its stamp's millisecond";
                    if (earliest == place) {
                        ++placedScans;
                        worstPlaced = std::max(worstPlaced, std::fabs(place - truth));
                    } else {
                        ASSERT_EQ(earliest, stamp) << "scan " << k - ago << " not placed, yet said to be late";
                        worstOther = std::max(worstOther, std::fabs(place - truth));
                    }
                }
            }
        }
        EXPECT_GT(placedScans, 0);
        EXPECT_LT(worstPlaced, 0.25) << "a scan said to be placed lies farther off than its bounds allow";
        EXPECT_LT(worstOther, 0.6);
    }
}

// Stamp sequences that break what the window assumes: whatever they do, a
// scan is placed within its stamp's millisecond, and the stream's estimate
// stays finite, in order, no later than the block's arrival and within a
// few milliseconds of the truth once the window has a few seconds.
TEST(ScanClock, StaysWithinTheStampsAndInOrderOnStampsThatBreakTheLine) {
    struct Case {
        const char *name;
        double periodMs, jitterMs;
        double startMs = 16777216.0 - 300000.4;
        int maxTurns = 1;         // turns a block: 1 to this many, irregularly
        int stepAt = -1;          // at this scan the sensor's clock moves by stepMs
        double stepMs = 0;
        int lostEvery = 0;        // every this many blocks, two are lost
    };
    const Case cases[] = {
        {"a clock that steps half a millisecond on", 25.005, 0.05, 1000.3, 1, 300, 0.5},
        {"a clock that steps half a millisecond back", 25.005, 0.05, 1000.3, 1, 300, -0.5},
        {"a clock that steps 3 ms on", 25.005, 0.05, 1000.3, 1, 300, 3},
        {"stamps that go back 30 ms", 25.005, 0.05, 1000.3, 1, 300, -30},
        {"a reset to 0", 25.005, 0.05, 100000.3, 1, 300, -100000.3},
        {"the wrap in the first 16 scans", 25.005, 0.05, 16777216.0 - 8 * 25.005 + 0.4},
        {"a period of 4 ms", 4.01, 0.05},
        {"a period of a second", 1000.3, 0.05},
        {"a whole number of milliseconds", 25.0, 0.0},
        {"turns jitter by 0.3 ms", 25.005, 0.3},
        {"turns jitter by 0.5 ms", 100.0037, 0.5},
        {"two blocks lost in every 50", 25.005, 0.05, 1000.3, 1, -1, 0, 50},
        {"one to three turns a block", 25.005, 0.05, 1000.3, 3},
        {"one to eight turns a block, some lost", 24.9875, 0.05, 1000.3, 8, -1, 0, 37},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::mt19937 rng(5);
        std::uniform_real_distribution<double> unit(0, 1);
        StampFraction fraction;
        StreamClock clock;
        SensorTimeUnwrap unwrap;
        double offsetMs = 0, last = -HUGE_VAL, early = 0;
        uint64_t turns = 0, index = 0;
        for (int k = 0; k < 3 * StampFraction::kWindow; ++k) {
            if (k == c.stepAt) offsetMs += c.stepMs;
            const double trueMs = static_cast<double>(turns) * c.periodMs + (2 * unit(rng) - 1) * c.jitterMs;
            const double takenMs = std::max(0.0, c.startMs + offsetMs + trueMs);
            const uint64_t shown = static_cast<uint64_t>(std::floor(takenMs)) & 0xFFFFFF;
            const uint64_t stamp = unwrap.next(static_cast<uint32_t>(shown));
            const double placed = fraction.sensorMs(index, stamp);
            ASSERT_GE(placed, static_cast<double>(stamp)) << "scan " << k;
            ASSERT_LT(placed, static_cast<double>(stamp) + 1) << "scan " << k;
            // The host's clock goes on whatever the sensor's does; the
            // block leaves 0-5 ms after its scan.
            const double sent = 5000 + trueMs * 1e-3 + unit(rng) * 5e-3;
            const double estimate = clock.clock.stamped(index, stamp, sent, clock.unpaced);
            ASSERT_TRUE(std::isfinite(estimate)) << "scan " << k;
            // After the one before, unless its block came no later than that.
            if (!(estimate == sent && sent <= last + 1e-6)) {
                ASSERT_GT(estimate, last) << "scan " << k << " placed before the one before it";
            }
            if (k >= 80) early = std::max(early, (5000 + trueMs * 1e-3 - estimate) * 1e3);
            ASSERT_LE(estimate, sent) << "scan " << k << " placed after its block arrived";
            ASSERT_TRUE(std::isfinite(clock.rate()));
            last = estimate;
            turns += 1 + static_cast<uint64_t>(unit(rng) * c.maxTurns) % static_cast<uint64_t>(c.maxTurns);
            index += c.lostEvery > 0 && k % c.lostEvery == c.lostEvery - 1 ? 3 : 1;
        }
        // Not far before the scan's true time either: a window that kept
        // another clock's line, or a slope gone wild, would be tens of ms off.
        EXPECT_LT(early, 4.0) << "ms before the true time, from the 80th scan on";
    }
}

// A sensor that lets one to a few turns pass between blocks, irregularly,
// with no block lost: the stamps show how many turns passed only where the
// window's line is known well, and a gap read as a turn too many or too
// few leaves no line through every stamp's millisecond. Such a scan is not
// said to be placed (it is the middle of its millisecond); where one is,
// it lies near its true time.
TEST(StampFraction, TurnsSkippedIrregularlyPlaceNoScanFarFromItsTime) {
    for (int mostTurns : {2, 3, 8}) {
        SCOPED_TRACE("one to " + std::to_string(mostTurns) + " turns a block");
        double worstPlaced = 0, worst = 0;
        for (unsigned seed = 1; seed <= 10; ++seed) {
            std::mt19937 rng(seed);
            std::uniform_real_distribution<double> unit(0, 1);
            StampFraction fraction;
            const double start = 1000 + unit(rng);
            uint64_t turns = 0;
            for (uint64_t k = 0; k < 2 * StampFraction::kWindow; ++k) {
                const double taken = start + static_cast<double>(turns) * 25.005 + (unit(rng) - 0.5) * 0.1;
                const double error = placingError(fraction, k, taken);
                ASSERT_LT(error, HUGE_VAL) << "scan " << k << " placed outside its stamp's millisecond";
                worst = std::max(worst, error);
                if (fraction.placed()) worstPlaced = std::max(worstPlaced, error);
                turns += 1 + static_cast<uint64_t>(unit(rng) * mostTurns) % static_cast<uint64_t>(mostTurns);
            }
        }
        EXPECT_LT(worstPlaced, 0.3);
        EXPECT_LT(worst, 0.56);
    }
}

// The earliest time a scan is said to have been taken bounds the stream's
// first rates: said too late, it keeps the true rate out. A window that
// starts near the end of a millisecond sees a carry within a few scans and
// few after it, and its least-squares line then leans by most of a
// millisecond, within bounds still wide: only close bounds say how early.
TEST(StampFraction, SaysAScanIsNoLaterThanItsStampsShow) {
    for (double periodMs : {25.005, 24.9875, 100.0037}) {
        for (double fraction : {0.975, 0.9, 0.8, 0.3, 0.1}) {
            SCOPED_TRACE("a scan every " + std::to_string(periodMs) + " ms, the first " + std::to_string(fraction) +
                         " into its millisecond");
            double latest = -HUGE_VAL;
            for (unsigned seed = 1; seed <= 5; ++seed) {
                std::mt19937 rng(seed);
                std::uniform_real_distribution<double> turn(-50e-3, 50e-3);
                StampFraction stamps;
                for (uint64_t k = 0; k < 2 * StampFraction::kWindow; ++k) {
                    const double taken = 1000 + fraction + static_cast<double>(k) * periodMs + turn(rng);
                    const double stamp = std::floor(taken);
                    stamps.sensorMs(k, static_cast<uint64_t>(stamp));
                    ASSERT_GE(stamps.earliestMs(), stamp) << "scan " << k;
                    latest = std::max(latest, stamps.earliestMs() - taken);
                }
            }
            // Close bounds are half a millisecond wide at most.
            EXPECT_LT(latest, 0.25) << "ms after the scan was taken";
        }
    }
}

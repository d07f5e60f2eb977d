// The sensor's clock on the host's clock (not installed).
//
// A sensor stamps each scan with a 24-bit millisecond counter that starts
// at an arbitrary value, wraps every 4.66 hours and runs at its own rate.
// SensorTimeUnwrap turns the stamps into one 64-bit count; ClockEstimate
// maps that count onto the host's monotonic clock from the times at which
// the blocks arrived.
#ifndef RANGEFINDER_SCIP_CLOCK_H
#define RANGEFINDER_SCIP_CLOCK_H

#include <cstddef>
#include <cstdint>

namespace scip {

class LinePace;

// Counts past the 24-bit wrap: each stamp is taken as the nearest count to
// the last one that has these low 24 bits, so a step back of less than half
// the range stays a step back (and no stamp is ever counted twice around).
class SensorTimeUnwrap {
public:
    // The first stamp is counted as itself.
    uint64_t next(uint32_t stamp24);
    void reset() { have_ = false; }

private:
    bool have_ = false;
    uint64_t last_ = 0;
};

// Where in its millisecond a scan was taken. A sensor stamps each scan with
// the whole millisecond its clock shows, and takes its scans at a steady
// period that is seldom a whole number of those milliseconds, so a run of
// stamps falls now early and now late in the milliseconds they show. Every
// line over the sensor's turns that passes through all their milliseconds
// (give or take a turn's jitter) bounds where the newest scan lies; where
// those bounds are close, their middle places it, to a small part of a
// millisecond, and where they are wider the least-squares line through the
// stamps places it within them. Where no such line exists (turns that do
// not keep to one period, or turns miscounted), the stamps do not say
// where the scan lies in its millisecond: it is left in the middle. The turns
// are the blocks' numbers (lost blocks counted), or more where the stamps
// show scans the sensor skipped unsent. The result stays within the
// stamp's millisecond. Until the stamps tell, it is the middle of the
// millisecond; a stamp the line does not pass near (a block never seen, a
// jump of the sensor's clock, a reset) starts the window again.
class StampFraction {
public:
    static constexpr int kWindow = 512;

    void reset() { count_ = 0; }
    // Block `index` (counted by the stream) showed `stampMs`: the sensor time
    // in milliseconds at which its scan was taken, in [stampMs, stampMs + 1).
    double sensorMs(uint64_t index, uint64_t stampMs);
    // Whether the last sensorMs() came from the window's line rather than
    // the middle of the stamp's millisecond.
    bool placed() const { return placed_; }
    // The earliest the last scan can have been taken: its place where the
    // stamps' bounds are close enough to place it, else the start of its
    // stamp's millisecond.
    double earliestMs() const { return earliestMs_; }
    // Whether the window's line placed the last scan where the stamps'
    // bounds, being close, allow: the earlier scans can then be placed
    // again (placedBefore()).
    bool lineHolds() const { return lineHolds_; }
    // Scans before the last that the window holds.
    int earlierScans() const { return count_ > 0 ? count_ - 1 : 0; }
    // Where the scan `ago` (1 to earlierScans()) before the last was taken,
    // as the window's stamps now tell: the sensor time in milliseconds,
    // within its stamp's, and `earliest`, the earliest it can have been
    // taken (the place itself where its bounds are close enough to place
    // it, else its stamp's millisecond's start).
    double placedBefore(int ago, double &earliest) const;

private:
    struct Point {
        double x, y;
    };
    bool fit(double &slope, double &intercept) const;
    void buildHulls();
    bool corridor(double x, double &low, double &high) const;
    bool showsCarries(double slope, double intercept) const;
    static double turnsOff(double turns, double turnMs);
    void splitTurns(int split);
    int oldestSample() const { return count_ == kWindow ? next_ : 0; }
    void rebase();

    // The window as a ring of (turn, stamp), relative to the oldest sample
    // kept at the last rebase; sums over it, exact in integers.
    int64_t x_[kWindow] = {}, y_[kWindow] = {};
    int count_ = 0, next_ = 0, sinceRebase_ = 0;
    bool placed_ = false, lineHolds_ = false;
    double earliestMs_ = 0;
    uint64_t turn_ = 0, stampOrigin_ = 0, lastIndex_ = 0, lastStamp_ = 0;
    int64_t sx_ = 0, sy_ = 0, sxx_ = 0, sxy_ = 0;
    // The upper hull of the window's stamps' starts and the lower hull of
    // their ends (give or take a turn's jitter), oldest first, as of the
    // last sensorMs(): kept here rather than on the stack of each call.
    Point starts_[kWindow], ends_[kWindow];
    int startCount_ = 0, endCount_ = 0;
};

// The host time at which the sensor's clock showed a given count.
//
// A block leaves the sensor some time after the scan it carries was taken
// and reaches the host after a delay that is never negative and varies. The
// lower envelope of (sensor time, arrival) over a sliding window therefore
// follows the scans' true times, drift included: the estimate is the line
// beneath every sample whose gap to the samples is least, that is, the edge
// of their lower convex hull above the window's mean sensor time (the
// passive one-way bound). Edges steeper than any crystal drifts (kDriftPrior
// either way) are left out: such an edge joins the slow deliveries of a
// stretch to the first fast one. Until the window spans two seconds the
// slope is taken as 1: a shorter span shows the stamps' whole milliseconds
// and the delays, not drift. The sensor times given are those at which the
// scans were taken (StampFraction), not the whole milliseconds stamped.
//
// The sensor's time-adjust exchanges, made before the stream, seed the
// window: each says that the clock showed a whole millisecond somewhere
// between the question and the answer, and together they bound the host
// time of the first one's millisecond from both sides. The upper bound is
// the hull's first vertex, as an arrival with no delay would be, while the
// window's first block lasts; the lower bound, carried forward at the
// slowest rate a crystal has, is a floor beneath the estimate.
//
// A sample that falls far beneath the line, or whose sensor time runs back,
// belongs to another clock (the sensor reset, its stamps jumped, or the host
// slept while the sensor counted on): the window starts again from it, its
// seed dropped.
//
// The window is kBlocks blocks of kBlock samples, the oldest block leaving
// as a new one starts. Each block keeps its own lower hull, and the window's
// hull is rebuilt from them when a block leaves, so adding a sample costs a
// push onto two hulls, a rebuild over a few dozen vertices once a block and
// two binary searches; nothing is allocated.
class ClockEstimate {
public:
    static constexpr int kBlock = 64;
    static constexpr int kBlocks = 8;
    // The window holds between kWindow - kBlock + 1 and kWindow samples.
    static constexpr int kWindow = kBlock * kBlocks;
    static constexpr int kMaxExchanges = 16;
    // The early fit's samples: the window's first two blocks at most.
    static constexpr int kEarlySamplesMax = 2 * kBlock;
    // Host seconds per sensor second lie within 1 +- this.
    static constexpr double kDriftPrior = 5.5e-4;

    void reset();
    // One time-adjust exchange, before the first sample: the sensor's clock
    // showed the millisecond that starts at `sensorSeconds` at some instant
    // in [hostFrom, hostTo] (monotonic seconds).
    void addExchange(double sensorSeconds, double hostFrom, double hostTo);
    // One block: the sensor time in seconds at which its scan was taken
    // (StampFraction), and the host time (monotonic
    // seconds) at which it arrived, corrected for the line's transfer time;
    // `earliestSeconds` (not after sensorSeconds) is the earliest sensor
    // time at which the scan can have been taken, where that is less sure.
    void add(double sensorSeconds, double arrivalSeconds, double earliestSeconds);
    void add(double sensorSeconds, double arrivalSeconds) { add(sensorSeconds, arrivalSeconds, sensorSeconds); }
    // Needs at least one sample.
    double hostAt(double sensorSeconds) const;
    int samples() const { return count_; }
    // The last `count` samples' scans placed anew, oldest first, with the
    // earliest sensor time each can have been taken (where their places in
    // their milliseconds have become known). Only while the window holds
    // its first samples; later samples stay as they were. The estimate
    // follows at the next add().
    void replaceLast(const double *sensorSeconds, const double *earliestSeconds, int count);
    // Whether the exchanges still seed the window.
    bool seeded() const { return seeded_; }
    // Host seconds per sensor second, as presently estimated.
    double rate() const { return slope_; }

private:
    // Seconds since the first sample or exchange of the window's clock.
    struct Point {
        double sensor, host;
    };
    // A block needs no more than its hull: a sample above it lies above
    // the window's hull too.
    struct Block {
        Point hull[kBlock];  // lower hull of the block's samples, oldest first
        Point first, last;
        int count = 0, hullSize = 0;
        double sensorSum = 0, hostSum = 0;
    };
    // Host minus sensor time at the origin, as the exchanges bound it.
    struct Bounds {
        double low, high;
    };

    void setOrigin(double sensorSeconds, double hostSeconds);
    void rebuildFromEarly();
    void take(Block &block, const Point &p);
    void startBlock();
    void rebuildHull();
    int touching(double slope) const;
    bool fitEarly();
    void refit();

    bool haveOrigin_ = false;
    double sensorOrigin_ = 0, hostOrigin_ = 0;
    bool seeded_ = false;
    Bounds seed_ = {0, 0};
    Block blocks_[kBlocks];
    int oldest_ = 0, used_ = 0;  // ring of blocks in use, the newest filling
    int count_ = 0;
    double sensorSum_ = 0, hostSum_ = 0;
    // Lower hull of the whole window, oldest first.
    Point hull_[kWindow + 1];
    // The window's first samples, while none has left it.
    struct EarlySample {
        Point at;
        double earliest;
    };
    EarlySample early_[kEarlySamplesMax];
    int hullSize_ = 0;
    double slope_ = 1, intercept_ = 0;
};

// The stream's use of the estimate: where in its millisecond each scan was
// taken, then when on the host's clock, seeded by the time-adjust exchanges
// made before the stream started. A scan is placed after the one before it
// and never after its block began to leave.
class ScanClock {
public:
    // One exchange as it was made: the sensor's clock (unwrapped ms) at
    // some instant after the `askedBytes` of the question written at
    // `sentAt` had crossed the line, and before the reply that carried it
    // began to leave: `replyBytes` of that reply had come by `replyAt`.
    struct Exchange {
        uint64_t sensorMs;
        double sentAt, replyAt;
        unsigned long long askedBytes, replyBytes;
    };
    // Exchanges beyond ClockEstimate::kMaxExchanges are left out.
    void seed(const Exchange *exchanges, int count);
    // Scan of block `index` stamped `sensorMs` (unwrapped), whose block
    // began to leave at `sent`; `pace` tells how long the exchanges'
    // replies took on the line.
    double stamped(uint64_t index, uint64_t sensorMs, double sent, const LinePace &pace);
    // A scan without a stamp: its block's time, in order.
    double unstamped(double sent);
    const ClockEstimate &estimate() const { return clock_; }

private:
    double ordered(double taken, double sent);
    void placeEarlierScans();

    StampFraction fraction_;
    ClockEstimate clock_;
    Exchange seeds_[ClockEstimate::kMaxExchanges] = {};
    int seedCount_ = 0;
    double lastTaken_ = -1e300;
};

// How long a line takes to carry a line of text, told from how fast the
// blocks' bytes arrive: a serial line delivers at its bit rate, so a block
// spreads over time; a USB sensor's line has no real bit rate and hands a
// block over within a moment, so it needs no correction. The median of the
// last few blocks' rates, so that one block read late (its bytes waiting in
// the kernel, seemingly fast) does not flip the verdict. Where the line's
// bit rate is known, a pace the rate does not give is no line's: a reader
// that a busy host wakes late takes a USB line's block in pieces, steadily
// slow at a rate of the host's making.
class LinePace {
public:
    static constexpr int kBlocks = 9;
    // The bit rate the handle's line is set to; 0 where it is not known.
    void setLineBitrate(int bitsPerSecond) { lineBitrate_ = bitsPerSecond > 0 ? bitsPerSecond : 0; }
    // One block of `blockBytes` characters: `bytes` more had arrived by a
    // later read, `seconds` on. A long block that one read brought whole
    // came at once: a verdict of "paced" that a busy host's late reads made
    // gives way once the blocks come whole again.
    void add(unsigned long long bytes, double seconds, unsigned long long blockBytes);
    // Seconds that `bytes` characters took on the line; 0 where the line is
    // not paced (or not yet known to be).
    double transferSeconds(size_t bytes) const;
    // Bytes a second of a paced line; 0 if the line is not paced.
    double bytesPerSecond() const;

private:
    bool lineGives(double bytesPerSecond) const;

    double rates_[kBlocks] = {};
    int count_ = 0, next_ = 0;
    int lineBitrate_ = 0;
};

}  // namespace scip

#endif

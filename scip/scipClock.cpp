#include "scipClock.h"

#include <algorithm>
#include <cmath>

namespace scip {

namespace {
constexpr uint64_t kStampRange = 1ULL << 24;
constexpr uint64_t kStampMask = kStampRange - 1;
// No crystal drifts this far; a steeper hull edge is jitter (a crystal at
// the prior's edge shows edges on either side of its rate).
constexpr double kMaxDrift = 1e-3;
constexpr double kMillisecond = 1e-3;
// How far an arrival may come before the seed's lower bound, the estimate
// of where in its millisecond a scan was taken being no better than that.
constexpr double kSeedSlackSeconds = 1e-3;
// A window shorter than this shows the stamps' whole milliseconds and the
// delays rather than drift: at 200 ppm the clocks part by a millisecond in
// five seconds.
constexpr double kSlopeSpanSeconds = 2.0;
// Nor do a few samples: each edge between them shows their delays, which
// lift its far end, more than the drift.
constexpr int kSlopeSamples = 16;
// How many times W/n the hull's line lies above the scans' true times, its
// n delays spread over W (see refit).
constexpr double kLeastDelayShare = 2;
// The first block's rates weighed, from this many samples on; up to one
// delay in kEarlyStrayShare, and one more (at most kEarlyStrayMax), weighed
// as possible strays, and no band narrower than kLeastWidthSeconds.
constexpr int kRates = 41;
constexpr int kEarlySamples = 3;
constexpr int kEarlyStrayShare = 16;
constexpr int kEarlyStrayMax = ClockEstimate::kEarlySamplesMax / kEarlyStrayShare;
// The early fit goes on into the window's second block where its first
// spans this long (a sparse line's: a paced line's blocks come a few a
// second); a block of 64 that came faster shows the rate well enough.
constexpr double kEarlySecondBlockSpanSeconds = 8.0;
constexpr double kLeastWidthSeconds = 1e-5;
// One delivery in a hundred is a stray, anywhere within 50 ms.
constexpr double kLogStrayOdds = -3.2188758248682006;  // log(0.01 / 0.05)
// How steeply a rate is weighed down whose line passes beneath the seed's
// lower bound unless some scan came early in its millisecond (chosen on
// the line model: 1 lets too steep rates in on a sparse line, a hard bound
// keeps the true rate out when a scan's millisecond is misplaced).
constexpr double kEarlyMissPower = 8;
constexpr double kNegligibleSeconds = 1e-5;
// The least step between the estimates of two scans in a row.
constexpr double kOrderStepSeconds = 1e-6;
// How far (ms) a turn may come off the sensor's steady period.
constexpr double kTurnJitterMs = 0.1;
// Bounds this close place the scan.
constexpr double kCorridorPlacedMs = 0.5;
// Stamps whose places about the least-squares line spread this far (ms)
// fall now early and now late in their milliseconds.
constexpr double kCarriesSpreadMs = 0.5;
// Scans in the window before its line is trusted.
constexpr int kFractionMinScans = 16;
// How far (ms) a stamp may lie from the line through the window's stamps
// before it counts as another clock's: a stamp is a millisecond wide, and a
// scan's turn is never exact.
constexpr double kFractionJumpMs = 1.5;
// A gap between two stamps that lies this close (ms) to a whole number of
// turns is one (each stamp is a whole millisecond); a window's turn is
// split into at most this many of the sensor's (a full scan on a 19200 bps
// line lets some 45 turns pass), none shorter than kLeastTurnMs.
constexpr double kTurnMatchMs = kFractionJumpMs;
constexpr int kMaxTurnSplit = 64;
constexpr double kLeastTurnMs = 4;
// No delivery is this much faster than the window's fastest: a sample this
// far beneath the line comes from another clock.
constexpr double kJumpSeconds = 0.05;
// A block shorter than this, or delivered faster, tells nothing about the
// line's pace.
constexpr unsigned long long kPaceMinBytes = 64;
constexpr double kPaceMinSeconds = 0.002;
// 89 ms on a 115200 bps line, half a second at 19200.
constexpr unsigned long long kPaceWholeBlockMinBytes = 1024;
// The fastest serial line delivers 50 000 characters a second (500 000 bps);
// anything faster is no paced line.
constexpr double kPacedBelowBytesPerSecond = 60000;
// Blocks within this part of the median rate agree with it; a line is paced
// where kPaceAgreeingShare of every kPaceAgreeingOf blocks do.
constexpr double kPaceAgreement = 0.05;
constexpr int kPaceAgreeingShare = 2, kPaceAgreeingOf = 3;
// A character takes 10 bits on the line (8 data bits, a start and a stop
// bit), 11 with a parity or a second stop bit.
constexpr double kLeastBitsPerChar = 10, kMostBitsPerChar = 11;

// > 0 when b lies to the left of the line from o to a (a counter-clockwise turn).
template <class P>
double cross(const P &o, const P &a, const P &b) {
    return (a.sensor - o.sensor) * (b.host - o.host) - (a.host - o.host) * (b.sensor - o.sensor);
}

// Monotone chain: points come in order of sensor time, so a lower hull
// grows at its end. Of two points at the same sensor time the lower counts.
template <class P>
void pushLowerHull(P *hull, int &size, const P &p) {
    if (size > 0 && !(p.sensor > hull[size - 1].sensor)) {
        if (p.host >= hull[size - 1].host) return;
        --size;
    }
    while (size >= 2 && cross(hull[size - 2], hull[size - 1], p) <= 0) --size;
    hull[size++] = p;
}

// The first i in [lo, hi) for which holds(i) is false (hi if none), where
// holds is true up to some index and false after it.
template <class Holds>
int firstFailing(int lo, int hi, Holds holds) {
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (holds(mid))
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}
}  // namespace

uint64_t SensorTimeUnwrap::next(uint32_t stamp24) {
    const uint64_t stamp = stamp24 & kStampMask;
    if (!have_) {
        have_ = true;
        last_ = stamp;
        return last_;
    }
    const uint64_t forward = (stamp - last_) & kStampMask;
    if (forward < kStampRange / 2) {
        last_ += forward;
    } else {
        const uint64_t back = kStampRange - forward;
        last_ = back <= last_ ? last_ - back : 0;
    }
    return last_;
}

double StampFraction::sensorMs(uint64_t index, uint64_t stampMs) {
    const double middle = static_cast<double>(stampMs) + 0.5;
    if (count_ > 0 && (index <= lastIndex_ || stampMs < lastStamp_ || stampMs - stampOrigin_ > (1u << 30))) count_ = 0;
    double slope = 0, intercept = 0;
    const bool fitted = count_ >= kFractionMinScans && fit(slope, intercept);
    if (count_ == 0) {
        next_ = sinceRebase_ = 0;
        turn_ = 0;
        stampOrigin_ = stampMs;
        sx_ = sy_ = sxx_ = sxy_ = 0;
    } else {
        // A sensor that cannot send every scan skips some unseen, so the
        // turns between two stamps count more than the blocks between them.
        uint64_t turns = index - lastIndex_;
        if (fitted && slope > 0) {
            const double gap = static_cast<double>(stampMs - lastStamp_);
            // The window's turns may be whole numbers of the sensor's: a
            // line that lets the same number of turns pass after every
            // block shows only their sum, until one block lets one more
            // pass (a late block on a paced line).
            if (turnsOff(gap / slope, slope) >= kTurnMatchMs) {
                // The fewest turns a window's turn can be made of for the
                // gap to be a whole number of them, unless one more fits as
                // well: over 45 turns a block (19200 bps), one turn more or
                // fewer also lies within the stamps' millisecond, and the
                // window then starts again instead.
                const auto fits = [&](int split) { return turnsOff(gap * split / slope, slope / split) < kTurnMatchMs; };
                int best = 0;
                for (int split = 2; best == 0 && split <= kMaxTurnSplit && slope / split >= kLeastTurnMs; ++split)
                    if (fits(split)) best = split;
                if (best > 0 && !fits(best + 1)) {
                    splitTurns(best);
                    fit(slope, intercept);
                }
            }
            const double byStamps = std::round(gap / slope);
            if (byStamps > static_cast<double>(turns)) turns = static_cast<uint64_t>(byStamps);
        }
        turn_ += turns;
    }
    lastIndex_ = index;
    lastStamp_ = stampMs;
    if (turn_ > (1u << 20)) {
        count_ = 0;
        return sensorMs(index, stampMs);
    }
    const auto x = static_cast<int64_t>(turn_), y = static_cast<int64_t>(stampMs - stampOrigin_);
    double taken = middle;
    placed_ = false;
    if (fitted) {
        // The stamps are the milliseconds' starts: the line through them
        // runs half a millisecond beneath the scans' times.
        const double line = static_cast<double>(stampOrigin_) + intercept + slope * static_cast<double>(x) + 0.5;
        if (line < middle - kFractionJumpMs || line > middle + kFractionJumpMs) {
            count_ = 0;
            return sensorMs(index, stampMs);
        }
        taken = std::min(std::max(line, static_cast<double>(stampMs)), static_cast<double>(stampMs) + 0.999);
        placed_ = true;
    }
    if (count_ == kWindow) {
        const int64_t ox = x_[next_], oy = y_[next_];
        sx_ -= ox;
        sy_ -= oy;
        sxx_ -= ox * ox;
        sxy_ -= ox * oy;
    } else {
        ++count_;
    }
    x_[next_] = x;
    y_[next_] = y;
    sx_ += x;
    sy_ += y;
    sxx_ += x * x;
    sxy_ += x * y;
    next_ = (next_ + 1) % kWindow;
    if (++sinceRebase_ == kWindow) rebase();
    // Where one line passes through every stamp's millisecond, its bounds
    // say where the scan can have been taken: close bounds place it by
    // their middle, and wider ones keep the least-squares line within them.
    // That line tells only where the stamps fall now early and now late in
    // their milliseconds: stamps that all fall alike say only that the scans
    // lie somewhere in them. Where no line passes through every stamp's
    // millisecond (turns that do not keep to one period, or a gap read as a
    // turn too many or too few), the least-squares line runs through turns
    // that are not the sensor's and can miss by most of a millisecond: the
    // scan is left in the middle of its own.
    if (placed_ && !showsCarries(slope, intercept)) {
        taken = middle;
        placed_ = false;
    }
    buildHulls();
    double earliest = static_cast<double>(stampMs);
    double low = 0, high = 0;
    lineHolds_ = false;
    // The newest turn as the window now counts it (after a rebase).
    if (corridor(static_cast<double>(x_[(next_ + kWindow - 1) % kWindow]), low, high)) {
        const double stamp = static_cast<double>(stampMs);
        low += static_cast<double>(stampOrigin_);
        high += static_cast<double>(stampOrigin_);
        const bool close = high - low <= kCorridorPlacedMs;
        lineHolds_ = placed_ && close && taken >= low && taken <= high;
        if (close || !placed_) {
            taken = (low + high) / 2;
            placed_ = close;
        } else {
            taken = std::min(std::max(taken, low), high);
        }
        taken = std::min(std::max(taken, stamp), stamp + 0.999);
        // The least-squares line within wide bounds leans where the window
        // has seen few carries (by up to 0.8 ms): its place is no bound.
        if (close) earliest = taken;
    } else {
        taken = middle;
        placed_ = false;
    }
    earliestMs_ = earliest;
    return taken;
}

// The earlier scans lie within their own bounds: the least-squares line
// through a window of few carries leans, and far from the newest scan it
// can miss a scan's place by more than the middle of its millisecond does.
double StampFraction::placedBefore(int ago, double &earliest) const {
    const int at = ((next_ - 1 - ago) % kWindow + kWindow) % kWindow;
    const double origin = static_cast<double>(stampOrigin_);
    const double stamp = origin + static_cast<double>(y_[at]);
    double low = 0, high = 0, taken = stamp + 0.5;
    earliest = stamp;
    if (corridor(static_cast<double>(x_[at]), low, high)) {
        taken = origin + (low + high) / 2;
        if (high - low <= kCorridorPlacedMs) earliest = taken = std::min(std::max(taken, stamp), stamp + 0.999);
    }
    return std::min(std::max(taken, stamp), stamp + 0.999);
}

// How far (ms) `turns` of `turnMs` each lie from a whole number of them.
double StampFraction::turnsOff(double turns, double turnMs) { return std::fabs(turns - std::round(turns)) * turnMs; }

// Each of the window's turns counted as `split` turns from now on.
void StampFraction::splitTurns(int split) {
    for (int i = 0; i < count_; ++i) x_[i] *= split;
    turn_ *= static_cast<uint64_t>(split);
    sx_ *= split;
    sxx_ *= static_cast<int64_t>(split) * split;
    sxy_ *= split;
}

// The upper hull of the stamps' starts and the lower hull of their ends,
// give or take a turn's jitter, by the monotone chain: ring order is turn
// order.
void StampFraction::buildHulls() {
    const auto turn = [](const Point &o, const Point &a, const Point &b) {
        return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
    };
    startCount_ = endCount_ = 0;
    for (int k = count_ - 1; k >= 0; --k) {
        const int at = ((next_ - 1 - k) % kWindow + kWindow) % kWindow;
        const double x = static_cast<double>(x_[at]), y = static_cast<double>(y_[at]);
        const Point start{x, y - kTurnJitterMs}, end{x, y + 1 + kTurnJitterMs};
        while (startCount_ >= 2 && turn(starts_[startCount_ - 2], starts_[startCount_ - 1], start) >= 0) --startCount_;
        starts_[startCount_++] = start;
        while (endCount_ >= 2 && turn(ends_[endCount_ - 2], ends_[endCount_ - 1], end) <= 0) --endCount_;
        ends_[endCount_++] = end;
    }
}

namespace {
// The height at `x` of the line through a and b (a.x != b.x).
template <class P>
double through(const P &a, const P &b, double x) {
    return a.y + (b.y - a.y) * (x - a.x) / (b.x - a.x);
}

// A hull's height at `x` within its turns, by the edge that spans it.
template <class P>
bool hullAt(const P *hull, int size, double x, double &y) {
    for (int i = 0; i + 1 < size; ++i)
        if (hull[i].x <= x && x <= hull[i + 1].x) {
            y = through(hull[i], hull[i + 1], x);
            return true;
        }
    if (size > 0 && hull[size - 1].x == x) {
        y = hull[size - 1].y;
        return true;
    }
    return false;
}
}  // namespace

// Where a scan at turn `x` of the window can lie (ms from the window's
// origin) for one line to pass through every scan's millisecond in the
// window, give or take a turn's jitter: false where no line does (a turn
// late beyond the jitter, a clock that stepped). A line above a start and
// beneath an end lies beneath their line beyond the end and above it
// beyond the start; between the window's stamps it lies beneath the ends'
// hull and above the starts'.
bool StampFraction::corridor(double x, double &low, double &high) const {
    if (count_ < 2) return false;
    high = HUGE_VAL;
    low = -HUGE_VAL;
    double y = 0;
    if (hullAt(ends_, endCount_, x, y)) high = y;
    if (hullAt(starts_, startCount_, x, y)) low = y;
    for (int i = 0; i < startCount_; ++i)
        for (int j = 0; j < endCount_; ++j) {
            const Point &a = starts_[i], &b = ends_[j];
            if ((a.x < b.x && b.x <= x) || (x <= b.x && b.x < a.x)) high = std::min(high, through(a, b, x));
            if ((b.x < a.x && a.x <= x) || (x <= a.x && a.x < b.x)) low = std::max(low, through(b, a, x));
        }
    return low <= high;
}

// Whether the window's stamps lie now above and now beneath the line of
// `slope` and `intercept` by a good part of a millisecond, as they do once
// the scans' places in their milliseconds have carried over.
bool StampFraction::showsCarries(double slope, double intercept) const {
    double least = HUGE_VAL, most = -HUGE_VAL;
    for (int i = 0; i < count_; ++i) {
        const double off = static_cast<double>(y_[i]) - intercept - slope * static_cast<double>(x_[i]);
        least = std::min(least, off);
        most = std::max(most, off);
    }
    return most - least >= kCarriesSpreadMs;
}

// The least-squares line of the window's stamps over their turns.
bool StampFraction::fit(double &slope, double &intercept) const {
    const double n = count_;
    const double spread = n * static_cast<double>(sxx_) - static_cast<double>(sx_) * static_cast<double>(sx_);
    if (!(spread > 0)) return false;
    slope = (n * static_cast<double>(sxy_) - static_cast<double>(sx_) * static_cast<double>(sy_)) / spread;
    intercept = (static_cast<double>(sy_) - slope * static_cast<double>(sx_)) / n;
    return true;
}

// Keeps the sums small: the window measured from its oldest sample again.
void StampFraction::rebase() {
    sinceRebase_ = 0;
    const int oldest = oldestSample();
    const int64_t dx = x_[oldest], dy = y_[oldest];
    turn_ -= static_cast<uint64_t>(dx);
    stampOrigin_ += static_cast<uint64_t>(dy);
    sx_ = sy_ = sxx_ = sxy_ = 0;
    for (int i = 0; i < count_; ++i) {
        x_[i] -= dx;
        y_[i] -= dy;
        sx_ += x_[i];
        sy_ += y_[i];
        sxx_ += x_[i] * x_[i];
        sxy_ += x_[i] * y_[i];
    }
}

void ClockEstimate::reset() {
    haveOrigin_ = seeded_ = false;
    oldest_ = used_ = 0;
    count_ = hullSize_ = 0;
    sensorSum_ = hostSum_ = 0;
    slope_ = 1;
    intercept_ = 0;
}

void ClockEstimate::setOrigin(double sensorSeconds, double hostSeconds) {
    if (haveOrigin_) return;
    haveOrigin_ = true;
    sensorOrigin_ = sensorSeconds;
    hostOrigin_ = hostSeconds;
}

// The exchanges are made within moments, where no drift shows: together
// they bound the host's time at the first one's millisecond from both sides.
void ClockEstimate::addExchange(double sensorSeconds, double hostFrom, double hostTo) {
    if (count_ > 0 || !(hostTo >= hostFrom)) return;
    setOrigin(sensorSeconds, hostFrom);
    const double x = sensorSeconds - sensorOrigin_;
    const double allowance = kDriftPrior * std::fabs(x);
    const double high = hostTo - hostOrigin_ - x + allowance;
    const double low = hostFrom - hostOrigin_ - (x + kMillisecond) - allowance;
    if (!seeded_) {
        seeded_ = true;
        seed_ = {low, high};
    } else {
        seed_.low = std::max(seed_.low, low);
        seed_.high = std::min(seed_.high, high);
    }
    // Exchanges that contradict one another tell nothing.
    if (seed_.low > seed_.high) seeded_ = false;
}

void ClockEstimate::add(double sensorSeconds, double arrivalSeconds, double earliestSeconds) {
    if (count_ > 0) {
        const Block &newest = blocks_[(oldest_ + used_ - 1) % kBlocks];
        const double x = sensorSeconds - sensorOrigin_, y = arrivalSeconds - hostOrigin_;
        if (x < newest.last.sensor || y < intercept_ + slope_ * x - kJumpSeconds) reset();
    } else if (seeded_) {
        // An arrival before the exchanges allow belongs to another clock.
        const double x = sensorSeconds - sensorOrigin_, y = arrivalSeconds - hostOrigin_;
        if (x < 0 || y < seed_.low + (1 - kDriftPrior) * x - kJumpSeconds) reset();
    }
    if (seeded_) {
        // No block arrives before its scan was taken: exchanges that say
        // otherwise read another clock than the scans' stamps (a sensor
        // that stamps its scans apart from its time-adjust clock), and the
        // arrivals alone go on.
        const double x = sensorSeconds - sensorOrigin_, y = arrivalSeconds - hostOrigin_;
        if (y < seed_.low + (1 - kDriftPrior) * x - kSeedSlackSeconds) {
            seeded_ = false;
            rebuildHull();
        }
    }
    setOrigin(sensorSeconds, arrivalSeconds);
    if (used_ == 0) {
        startBlock();
        // The exchanges' bound is the window's first vertex while its
        // first block lasts.
        if (seeded_) pushLowerHull(hull_, hullSize_, Point{0, seed_.high});
    } else if (blocks_[(oldest_ + used_ - 1) % kBlocks].count == kBlock) {
        startBlock();
    }
    const Point p{sensorSeconds - sensorOrigin_, arrivalSeconds - hostOrigin_};
    take(blocks_[(oldest_ + used_ - 1) % kBlocks], p);
    // No block has left the window yet while it holds the early samples.
    if (count_ < kEarlySamplesMax) early_[count_] = {p, std::min(earliestSeconds, sensorSeconds) - sensorOrigin_};
    ++count_;
    refit();
}

// A sample into its block and the window's hull and sums.
void ClockEstimate::take(Block &block, const Point &p) {
    if (block.count++ == 0) block.first = p;
    block.last = p;
    block.sensorSum += p.sensor;
    block.hostSum += p.host;
    pushLowerHull(block.hull, block.hullSize, p);
    pushLowerHull(hull_, hullSize_, p);
    sensorSum_ += p.sensor;
    hostSum_ += p.host;
}

void ClockEstimate::replaceLast(const double *sensorSeconds, const double *earliestSeconds, int count) {
    if (count_ > kEarlySamplesMax || count > count_ || count <= 0) return;
    for (int k = 0; k < count; ++k) {
        EarlySample &e = early_[count_ - count + k];
        e.at.sensor = sensorSeconds[k] - sensorOrigin_;
        e.earliest = std::min(earliestSeconds[k], sensorSeconds[k]) - sensorOrigin_;
    }
    rebuildFromEarly();
}

// The blocks and the window's hull anew from the early samples, which are
// all the window holds.
void ClockEstimate::rebuildFromEarly() {
    for (int k = 0; k < used_; ++k) {
        Block &block = blocks_[(oldest_ + k) % kBlocks];
        block.count = block.hullSize = 0;
        block.sensorSum = 0;
        block.hostSum = 0;
    }
    hullSize_ = 0;
    if (seeded_) pushLowerHull(hull_, hullSize_, Point{0, seed_.high});
    sensorSum_ = 0;
    hostSum_ = 0;
    for (int i = 0; i < count_; ++i) take(blocks_[(oldest_ + i / kBlock) % kBlocks], early_[i].at);
}

void ClockEstimate::startBlock() {
    if (used_ == kBlocks) {
        count_ -= blocks_[oldest_].count;
        oldest_ = (oldest_ + 1) % kBlocks;
        --used_;
        seeded_ = false;
        rebuildHull();
    }
    Block &block = blocks_[(oldest_ + used_) % kBlocks];
    block.count = block.hullSize = 0;
    block.sensorSum = block.hostSum = 0;
    ++used_;
}

// The window's hull is the hull of its blocks' hull vertices.
void ClockEstimate::rebuildHull() {
    hullSize_ = 0;
    sensorSum_ = hostSum_ = 0;
    for (int k = 0; k < used_; ++k) {
        const Block &block = blocks_[(oldest_ + k) % kBlocks];
        for (int i = 0; i < block.hullSize; ++i) pushLowerHull(hull_, hullSize_, block.hull[i]);
        sensorSum_ += block.sensorSum;
        hostSum_ += block.hostSum;
    }
}

// The vertex where the line of `slope` beneath the hull touches it: the
// first whose next edge is at least as steep.
int ClockEstimate::touching(double slope) const {
    return firstFailing(0, hullSize_ - 1, [&](int i) {
        return hull_[i + 1].host - hull_[i].host < slope * (hull_[i + 1].sensor - hull_[i].sensor);
    });
}

// The slope is that of the hull's edge over the window's mean sensor time,
// of those edges that no crystal's drift rules out.
// While the window is its first block (its first two on a sparse line,
// where the hull's edge would still lean on a few dozen delays), every
// sample is at hand: the rate is weighed over the prior by how narrow a
// band above the line holds the samples' delays (bounded delays, their
// bound unknown: a band of width W has the likelihood W^-(n-1)), where
// each of the widest few may instead be a stray, a block that left late
// (a mixture: one in a hundred anywhere within 50 ms). The line then lies
// beneath the lowest sample by the band's width over the count, what the
// least of n such delays is on average, and never beneath the seed's
// lower bound.
bool ClockEstimate::fitEarly() {
    if (count_ > kEarlySamplesMax || used_ > kEarlySamplesMax / kBlock || count_ < kEarlySamples) return false;
    if (used_ > 1 && early_[kBlock - 1].at.sensor - early_[0].at.sensor < kEarlySecondBlockSpanSeconds) return false;
    // Over a span this short no rate a crystal has moves the line.
    if ((early_[count_ - 1].at.sensor - early_[0].at.sensor) * kDriftPrior < kNegligibleSeconds) return false;
    const int n = count_;
    // At most this many of the delays are strays.
    const int strays = std::min(n / kEarlyStrayShare + 1, kEarlyStrayMax);
    double logWeight[kRates], heights[kRates], rates[kRates];
    double best = -HUGE_VAL;
    for (int i = 0; i < kRates; ++i) {
        const double rate = 1 - kDriftPrior + 2 * kDriftPrior * i / (kRates - 1);
        // `low` places the line by the samples as taken; `floor` by where
        // they can have been taken earliest, which no line of this rate
        // passes above.
        double low = HUGE_VAL, floor = HUGE_VAL;
        for (int k = 0; k < n; ++k) {
            low = std::min(low, early_[k].at.host - rate * early_[k].at.sensor);
            floor = std::min(floor, early_[k].at.host - rate * early_[k].earliest);
        }
        if (seeded_) low = std::min(low, seed_.high);
        rates[i] = rate;
        if (seeded_ && !(floor > seed_.low)) {
            logWeight[i] = -HUGE_VAL;
            continue;
        }
        // The largest delays above `low`, widest first.
        double top[kEarlyStrayMax + 1];
        int kept = 0;
        for (int k = 0; k < n; ++k) {
            const double d = early_[k].at.host - rate * early_[k].at.sensor - low;
            int at = kept < strays + 1 ? kept++ : strays + 1;
            if (at == strays + 1 && d <= top[strays]) continue;
            if (at == strays + 1) at = strays;
            while (at > 0 && top[at - 1] < d) {
                top[at] = top[at - 1];
                --at;
            }
            top[at] = d;
        }
        // Each count of strays (the widest delays) weighed by how likely it
        // makes the delays: the others within a band of width W, each stray
        // anywhere within 50 ms (kLogStrayOdds). Where the line must pass
        // beneath a sample below the seed's lower bound, that fits only
        // where its scan came early enough in its millisecond, a share of it
        // that weighs the rate down steeply (kEarlyMissPower) rather than
        // ruling it out, so that one scan placed late in its millisecond
        // does not rule out the true rate for the rest of the first block.
        double partLog[kEarlyStrayMax + 1], partHeight[kEarlyStrayMax + 1];
        double partBest = -HUGE_VAL;
        int parts = 0;
        for (int s = 0; s <= strays && s < kept && n - s >= kEarlySamples; ++s, ++parts) {
            const int inliers = n - s;
            const double width = std::max(top[s], kLeastWidthSeconds);
            double logL = -(inliers - 1) * std::log(width) + s * kLogStrayOdds;
            double height = low - width / inliers;
            if (seeded_) {
                const double room = low - seed_.low;
                if (room > 0) {
                    logL += std::log1p(-std::pow(width / (width + room), inliers - 1));
                } else {
                    logL += kEarlyMissPower * std::log((floor - seed_.low) / (floor - low)) +
                            std::log1p(-std::pow(width / (width + floor - seed_.low), inliers - 1));
                }
                height = std::max(height, seed_.low);
            }
            partLog[s] = logL;
            partHeight[s] = height;
            partBest = std::max(partBest, logL);
        }
        double sum = 0, heightSum = 0;
        for (int s = 0; s < parts; ++s) {
            const double w = std::exp(partLog[s] - partBest);
            sum += w;
            heightSum += w * partHeight[s];
        }
        logWeight[i] = partBest + std::log(sum);
        heights[i] = heightSum / sum;
        best = std::max(best, logWeight[i]);
    }
    if (best == -HUGE_VAL) return false;
    double total = 0, rateSum = 0, heightSum = 0;
    for (int i = 0; i < kRates; ++i) {
        if (logWeight[i] == -HUGE_VAL) continue;
        const double w = std::exp(logWeight[i] - best);
        total += w;
        rateSum += w * rates[i];
        heightSum += w * heights[i];
    }
    slope_ = rateSum / total;
    intercept_ = heightSum / total;
    return true;
}

void ClockEstimate::refit() {
    if (fitEarly()) return;
    const Block &newest = blocks_[(oldest_ + used_ - 1) % kBlocks];
    const double first = seeded_ ? 0 : blocks_[oldest_].first.sensor;
    const double span = newest.last.sensor - first;
    double slope = 1;
    if (span >= kSlopeSpanSeconds && count_ >= kSlopeSamples && hullSize_ >= 2) {
        auto rise = [&](int i) { return hull_[i + 1].host - hull_[i].host; };
        auto run = [&](int i) { return hull_[i + 1].sensor - hull_[i].sensor; };
        // Edges in order of slope: the first not too shallow, the last not too steep.
        const int lowest = firstFailing(0, hullSize_ - 1, [&](int i) { return rise(i) < (1 - kMaxDrift) * run(i); });
        const int highest =
            firstFailing(lowest, hullSize_ - 1, [&](int i) { return rise(i) <= (1 + kMaxDrift) * run(i); }) - 1;
        if (lowest <= highest) {
            const double mean = sensorSum_ / count_;
            const int edge = std::max(
                lowest,
                std::min(firstFailing(0, hullSize_ - 1, [&](int i) { return hull_[i + 1].sensor < mean; }), highest));
            slope = std::min(std::max(rise(edge) / run(edge), 1 - kDriftPrior), 1 + kDriftPrior);
        }
    }
    const int touch = touching(slope);
    slope_ = slope;
    intercept_ = hull_[touch].host - slope * hull_[touch].sensor;
    // The line rests on the window's least delays, which lie above the
    // scans' true times by some 2W/n on average (each edge's end is about
    // the least of half the window's n delays, spread over W): W is taken
    // as twice the delays' mean above the line.
    if (count_ >= kSlopeSamples) {
        const double meanDelay = hostSum_ / count_ - (intercept_ + slope_ * sensorSum_ / count_);
        if (meanDelay > 0) intercept_ -= kLeastDelayShare * 2 * meanDelay / count_;
    }
}

double ClockEstimate::hostAt(double sensorSeconds) const {
    const double x = sensorSeconds - sensorOrigin_;
    double host = intercept_ + slope_ * x;
    // Never earlier than the exchanges allow, whatever rate the crystal has.
    if (seeded_) host = std::max(host, seed_.low + (1 - kDriftPrior) * x);
    return hostOrigin_ + host;
}

void ScanClock::seed(const Exchange *exchanges, int count) {
    seedCount_ = std::min(std::max(count, 0), ClockEstimate::kMaxExchanges);
    std::copy(exchanges, exchanges + seedCount_, seeds_);
}

double ScanClock::stamped(uint64_t index, uint64_t sensorMs, double sent, const LinePace &pace) {
    // The exchanges' questions and replies took the line's time as the
    // blocks do, which the first block tells: the sensor read the question
    // once it had crossed, and the reply began to leave before its first
    // lines had come.
    for (int j = 0; j < seedCount_; ++j) {
        const Exchange &e = seeds_[j];
        const double began = e.replyAt - pace.transferSeconds(e.replyBytes);
        const double read = e.sentAt + pace.transferSeconds(e.askedBytes);
        clock_.addExchange(static_cast<double>(e.sensorMs) * 1e-3, std::min(read, began), std::max(began, e.sentAt));
    }
    seedCount_ = 0;
    const double sensorSeconds = fraction_.sensorMs(index, sensorMs) * 1e-3;
    if (fraction_.placed()) placeEarlierScans();
    clock_.add(sensorSeconds, sent, fraction_.earliestMs() * 1e-3);
    return ordered(clock_.hostAt(sensorSeconds), sent);
}

// The scans given at the middles of their milliseconds, placed where their
// own stamps' bounds now show they were taken, once the newest scan's
// bounds are close: the first seconds' samples bear on the rate longest.
void ScanClock::placeEarlierScans() {
    const int count = std::min(fraction_.earlierScans(), clock_.samples());
    if (count <= 0 || clock_.samples() > ClockEstimate::kEarlySamplesMax || !fraction_.lineHolds()) return;
    double sensorSeconds[ClockEstimate::kEarlySamplesMax], earliestSeconds[ClockEstimate::kEarlySamplesMax];
    for (int k = 0; k < count; ++k) {
        double earliestMs = 0;
        sensorSeconds[k] = fraction_.placedBefore(count - k, earliestMs) * 1e-3;
        earliestSeconds[k] = earliestMs * 1e-3;
    }
    clock_.replaceLast(sensorSeconds, earliestSeconds, count);
}

double ScanClock::unstamped(double sent) { return ordered(sent, sent); }

// A scan is taken after the one before it: while the estimate settles, a
// faster delivery can lower it by more than a scan's period, and the
// estimate is then held just after the last one. It is never taken after
// its block began to leave: two blocks that one read found together may
// share that read's time.
double ScanClock::ordered(double taken, double sent) {
    taken = std::min(std::max(taken, lastTaken_ + kOrderStepSeconds), sent);
    lastTaken_ = std::max(lastTaken_, taken);
    return taken;
}

void LinePace::add(unsigned long long bytes, double seconds, unsigned long long blockBytes) {
    // A block whole in one read tells something only where the line would
    // have taken a while to carry it: a paced line's reader is rarely that
    // late, and the median passes over the few times it is.
    const bool wholeInOneRead = bytes < kPaceMinBytes && blockBytes >= kPaceWholeBlockMinBytes;
    if (bytes < kPaceMinBytes && !wholeInOneRead) return;
    // A block that came at once counts as infinitely fast.
    const double rate = !wholeInOneRead && seconds >= kPaceMinSeconds ? static_cast<double>(bytes) / seconds : 1e12;
    rates_[next_] = rate;
    next_ = (next_ + 1) % kBlocks;
    if (count_ < kBlocks) ++count_;
}

double LinePace::bytesPerSecond() const {
    if (count_ == 0) return 0;
    double sorted[kBlocks];
    std::copy(rates_, rates_ + count_, sorted);
    std::nth_element(sorted, sorted + count_ / 2, sorted + count_);
    const double median = sorted[count_ / 2];
    if (!(median < kPacedBelowBytesPerSecond) || !lineGives(median)) return 0;
    // A paced line brings nearly every block at its one rate; blocks of a
    // USB line that a busy host read in pieces seem slow, each at a rate
    // of its own, and correcting for such a rate would place a scan tens
    // of milliseconds early.
    int agreeing = 0;
    for (int k = 0; k < count_; ++k)
        if (std::fabs(rates_[k] - median) <= kPaceAgreement * median) ++agreeing;
    return agreeing * kPaceAgreeingOf >= count_ * kPaceAgreeingShare ? median : 0;
}

// Within the agreement of what the line's bit rate carries, where it is known.
bool LinePace::lineGives(double bytesPerSecond) const {
    if (lineBitrate_ == 0) return true;
    const double fastest = lineBitrate_ / kLeastBitsPerChar, slowest = lineBitrate_ / kMostBitsPerChar;
    return bytesPerSecond <= fastest * (1 + kPaceAgreement) && bytesPerSecond >= slowest * (1 - kPaceAgreement);
}

double LinePace::transferSeconds(size_t bytes) const {
    const double rate = bytesPerSecond();
    return rate > 0 ? static_cast<double>(bytes) / rate : 0;
}

}  // namespace scip

#include "scipClock.h"

#include <algorithm>

namespace scip {

namespace {
constexpr uint64_t kStampRange = 1ULL << 24;
constexpr uint64_t kStampMask = kStampRange - 1;
// A window shorter than this shows jitter, not drift.
constexpr double kSlopeSpanSeconds = 0.5;
// No crystal drifts this far; a steeper hull edge is jitter.
constexpr double kMaxDrift = 2e-3;
constexpr double kHalfStampSeconds = 0.0005;
// A block shorter than this, or delivered faster, tells nothing about the
// line's pace.
constexpr unsigned long long kPaceMinBytes = 64;
constexpr double kPaceMinSeconds = 0.002;
// The fastest serial line delivers 50 000 characters a second (500 000 bps);
// anything faster is no paced line.
constexpr double kPacedBelowBytesPerSecond = 60000;

// > 0 when b lies to the left of the line from o to a (a counter-clockwise turn).
double cross(double ox, double oy, double ax, double ay, double bx, double by) {
    return (ax - ox) * (by - oy) - (ay - oy) * (bx - ox);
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

void ClockEstimate::reset() {
    next_ = 0;
    count_ = hullSize_ = 0;
    sensorSum_ = 0;
    slope_ = 1;
    intercept_ = 0;
}

// Monotone chain: samples come in order of sensor time, so the lower hull
// grows at its end; it changes at its start only when the oldest sample, a
// vertex, leaves the window.
void ClockEstimate::pushHull(uint64_t n) {
    const double x = sensorOf(n), y = hostOf(n);
    while (hullSize_ >= 2) {
        const uint64_t a = hull_[hullSize_ - 2];
        const uint64_t b = hull_[hullSize_ - 1];
        if (cross(sensorOf(a), hostOf(a), sensorOf(b), hostOf(b), x, y) > 0) break;
        --hullSize_;
    }
    hull_[hullSize_++] = n;
}

void ClockEstimate::add(double sensorSeconds, double arrivalSeconds) {
    if (next_ == 0) {
        sensorOrigin_ = sensorSeconds;
        hostOrigin_ = arrivalSeconds;
    }
    const double x = sensorSeconds - sensorOrigin_, y = arrivalSeconds - hostOrigin_;
    // Sensor time never runs back within a stream; a sample that does is
    // left out rather than allowed to bend the hull.
    if (count_ > 0 && x < sensorOf(next_ - 1)) return;
    if (count_ == kWindow) {
        const uint64_t dropped = next_ - kWindow;
        sensorSum_ -= sensorOf(dropped);
        --count_;
        if (hullSize_ > 0 && hull_[0] == dropped) {
            // Its successor on the hull stays a vertex; the samples between
            // them may now belong to the hull too, so it is rebuilt.
            hullSize_ = 0;
            for (uint64_t n = dropped + 1; n < next_; ++n) pushHull(n);
        }
    }
    sensor_[next_ % kWindow] = x;
    host_[next_ % kWindow] = y;
    sensorSum_ += x;
    ++count_;
    pushHull(next_);
    ++next_;
    refit();
}

void ClockEstimate::refit() {
    auto vertex = [this](int i) { return hull_[i]; };
    const uint64_t oldest = next_ - static_cast<uint64_t>(count_);
    double slope = 1;
    if (sensorOf(next_ - 1) - sensorOf(oldest) >= kSlopeSpanSeconds && hullSize_ >= 2) {
        const double mean = sensorSum_ / count_;
        int edge = 0;
        while (edge + 2 < hullSize_ && sensorOf(vertex(edge + 1)) < mean) ++edge;
        const uint64_t a = vertex(edge), b = vertex(edge + 1);
        const double dx = sensorOf(b) - sensorOf(a);
        if (dx > 0) slope = (hostOf(b) - hostOf(a)) / dx;
        if (slope > 1 + kMaxDrift) slope = 1 + kMaxDrift;
        if (slope < 1 - kMaxDrift) slope = 1 - kMaxDrift;
    }
    // The line of that slope beneath every sample touches the hull.
    double intercept = hostOf(vertex(0)) - slope * sensorOf(vertex(0));
    for (int i = 1; i < hullSize_; ++i) {
        const double c = hostOf(vertex(i)) - slope * sensorOf(vertex(i));
        if (c < intercept) intercept = c;
    }
    slope_ = slope;
    intercept_ = intercept;
}

double ClockEstimate::hostAt(double sensorSeconds) const {
    return hostOrigin_ + intercept_ + slope_ * (sensorSeconds - sensorOrigin_ + kHalfStampSeconds);
}

void LinePace::add(unsigned long long bytes, double seconds) {
    if (bytes < kPaceMinBytes) return;
    // A block that came at once counts as infinitely fast.
    const double rate = seconds >= kPaceMinSeconds ? static_cast<double>(bytes) / seconds : 1e12;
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
    return median < kPacedBelowBytesPerSecond ? median : 0;
}

double LinePace::transferSeconds(size_t bytes) const {
    const double rate = bytesPerSecond();
    return rate > 0 ? static_cast<double>(bytes) / rate : 0;
}

}  // namespace scip

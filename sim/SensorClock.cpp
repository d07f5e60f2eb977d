#include "SensorClock.h"

#include <cmath>

namespace sim {

SensorClock::SensorClock(long long startMs, double driftPpm)
    : born_(std::chrono::steady_clock::now()), startMs_(startMs < 0 ? 0 : startMs), rate_(1.0 + driftPpm * 1e-6) {}

// A counter that ticks each whole millisecond: the count is the floor.
unsigned long long SensorClock::at(TimePoint t) const {
    const double hostSeconds = std::chrono::duration<double>(t - born_).count();
    const double ms = static_cast<double>(startMs_) + std::floor(hostSeconds * rate_ * 1000.0);
    return ms > 0 ? static_cast<unsigned long long>(ms) : 0;
}

void SensorClock::recordScan(TimePoint t) {
    using namespace std::chrono;
    // steady_clock is CLOCK_MONOTONIC; the real-time instant is the same
    // moment on the system clock.
    const auto nowSteady = steady_clock::now();
    const auto nowSystem = system_clock::now();
    ScanTruth truth;
    truth.sensorMs = at(t);
    truth.hostMonotonic = duration<double>(t.time_since_epoch()).count();
    truth.hostRealtime =
        duration<double>(nowSystem.time_since_epoch()).count() - duration<double>(nowSteady - t).count();
    if (truths_.size() >= kMaxTruths) truths_.pop_front();
    truths_.push_back(truth);
}

}  // namespace sim

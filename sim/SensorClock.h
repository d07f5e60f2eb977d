// The simulated sensor's millisecond clock, which starts at a chosen count
// and runs at its own rate against the host's, and the record of when each
// scan was really taken.
#ifndef RANGEFINDER_SIM_SENSORCLOCK_H
#define RANGEFINDER_SIM_SENSORCLOCK_H

#include "SimSensor.h"

#include <chrono>
#include <deque>

namespace sim {

class SensorClock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    SensorClock(long long startMs, double driftPpm);

    // The count (ms, not wrapped) the clock shows at a host instant.
    unsigned long long at(TimePoint t) const;
    // The low 24 bits of it, as the sensor sends its time stamp.
    static unsigned stamp24(unsigned long long count) { return static_cast<unsigned>(count & 0xFFFFFFu); }

    // Notes that a scan was taken at t; keeps the last kMaxTruths.
    void recordScan(TimePoint t);
    const std::deque<ScanTruth> &truths() const { return truths_; }
    static constexpr size_t kMaxTruths = 100000;

    TimePoint born() const { return born_; }

private:
    TimePoint born_;
    long long startMs_;
    double rate_;  // sensor seconds per host second
    std::deque<ScanTruth> truths_;
};

}  // namespace sim

#endif

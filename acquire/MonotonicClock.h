// Seconds on the monotonic clock, for durations and deadlines that a change
// of the calendar clock must not move.
#ifndef RANGEFINDER_ACQUIRE_MONOTONICCLOCK_H
#define RANGEFINDER_ACQUIRE_MONOTONICCLOCK_H

#include <ctime>

namespace cli {

inline double monotonicSeconds() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

}  // namespace cli

#endif

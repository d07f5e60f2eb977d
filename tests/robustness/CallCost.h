// What a blocking library call cost: wall time, and the CPU time of the
// calling thread (the library runs on it alone; the simulator's thread is
// left out). A call that waits on a dead or noisy line must sleep in its
// reads, so its CPU time stays far below its wall time.
#ifndef RANGEFINDER_TESTS_CALLCOST_H
#define RANGEFINDER_TESTS_CALLCOST_H

#include "ConsoleCapture.h"

#include <gtest/gtest.h>

#include <ctime>

namespace robust {

// Generous bounds: a hang or a spin is caught, a slow machine is not.
constexpr double kHangBoundSeconds = 60.0;
constexpr double kSpinBoundCpuSeconds = 0.5;

struct CallCost {
    double wallSeconds = 0;
    double cpuSeconds = 0;
};

inline double clockSeconds(clockid_t clock) {
    timespec ts;
    clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Runs a library call with its console output captured, so that the test's
// own failure messages (also written to the standard output) stay visible.
template <typename Call>
void quietly(Call &&call) {
    testsupport::ConsoleCapture console;
    call();
}

template <typename Call>
CallCost measureCall(Call &&call) {
    testsupport::ConsoleCapture console;
    const double wall0 = clockSeconds(CLOCK_MONOTONIC), cpu0 = clockSeconds(CLOCK_THREAD_CPUTIME_ID);
    call();
    return {clockSeconds(CLOCK_MONOTONIC) - wall0, clockSeconds(CLOCK_THREAD_CPUTIME_ID) - cpu0};
}

inline void expectIdleBoundedWait(const CallCost &cost) {
    EXPECT_LT(cost.wallSeconds, kHangBoundSeconds) << "the call hung";
    EXPECT_LT(cost.cpuSeconds, kSpinBoundCpuSeconds) << "the call spun while waiting (wall " << cost.wallSeconds
                                                     << " s)";
}

}  // namespace robust

#endif

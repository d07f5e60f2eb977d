#include "Paired.h"

#include <ctime>

namespace bench {

namespace {
double seconds(clockid_t clock) {
    timespec t;
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}
}  // namespace

double wallSeconds() { return seconds(CLOCK_MONOTONIC); }
double threadCpuSeconds() { return seconds(CLOCK_THREAD_CPUTIME_ID); }
double processCpuSeconds() { return seconds(CLOCK_PROCESS_CPUTIME_ID); }

double threadCpuSeconds(pthread_t thread) {
    clockid_t clock;
    if (pthread_getcpuclockid(thread, &clock) != 0) return 0;
    return seconds(clock);
}

void reportPair(benchmark::State &state, const Pair &pair, double unitsPerIteration, double target, double floor) {
    const double units = static_cast<double>(state.iterations()) * unitsPerIteration;
    if (units <= 0 || pair.limit <= 0) return;
    state.counters["subject_s"] = pair.subject / units;
    state.counters["limit_s"] = pair.limit / units;
    state.counters["ratio"] = pair.subject / pair.limit;
    state.counters["target"] = target;
    if (floor > 0) state.counters["floor"] = floor;
}

}  // namespace bench

/*
 * Turns POSIX clock readings into seconds and paired timings into benchmark counters. Both
 * reporting functions divide the subject's time by the limit's, one from sums over the iterations,
 * the other from medians, and publish nothing when a divisor would not be positive.
 */
#include "Paired.h"

#include <algorithm>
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
double realtimeSeconds() { return seconds(CLOCK_REALTIME); }
double threadCpuSeconds() { return seconds(CLOCK_THREAD_CPUTIME_ID); }
double processCpuSeconds() { return seconds(CLOCK_PROCESS_CPUTIME_ID); }

double threadCpuSeconds(pthread_t thread) {
    clockid_t clock;
    // A thread whose clock cannot be had reads as zero seconds, the same as one that has used no
    // CPU time.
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

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    const size_t mid = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(mid), values.end());
    const double upper = values[mid];
    if (values.size() % 2 != 0) return upper;
    // nth_element leaves nothing greater than values[mid] before it, so the largest of that part
    // is the lower middle value: for 4, 1, 3, 2 mid is 2, upper is 3 and the result is (2 + 3) / 2
    // = 2.5.
    return (*std::max_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(mid)) + upper) / 2;
}

void reportMedianPair(benchmark::State &state, const std::vector<double> &subject, const std::vector<double> &limit,
                      double unitsPerIteration, double target) {
    const double s = median(subject), l = median(limit);
    if (unitsPerIteration <= 0 || l <= 0) return;
    state.counters["subject_s"] = s / unitsPerIteration;
    state.counters["limit_s"] = l / unitsPerIteration;
    state.counters["ratio"] = s / l;
    state.counters["target"] = target;
}

}  // namespace bench

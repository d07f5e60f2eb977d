// Clocks and the paired figure that every benchmark here reports: the time
// of the thing measured (the subject) beside the time of its limit, both
// taken in the same iterations, so that drift on a shared machine hits both.
#ifndef RANGEFINDER_BENCH_PAIRED_H
#define RANGEFINDER_BENCH_PAIRED_H

#include <benchmark/benchmark.h>
#include <pthread.h>

#include <vector>

namespace bench {

double wallSeconds();        // monotonic clock
double realtimeSeconds();    // the calendar clock, as the scans' arrival stamps
double threadCpuSeconds();   // CPU time of the calling thread
double processCpuSeconds();  // CPU time of the whole process
double threadCpuSeconds(pthread_t thread);

// Wall seconds that f takes.
template <class F>
double timed(F &&f) {
    const double start = wallSeconds();
    f();
    return wallSeconds() - start;
}

// CPU seconds of the calling thread that f takes. For work that only
// computes: time that another program holds the processor is left out, on
// both sides of a pair alike. A stretch should last some tens of
// microseconds, against the clock's own cost of a system call.
template <class F>
double cpuTimed(F &&f) {
    const double start = threadCpuSeconds();
    f();
    return threadCpuSeconds() - start;
}

struct Pair {
    double subject = 0;  // seconds, summed over the iterations
    double limit = 0;
};

// Publishes a pair as the counters that the ratio table reads: subject and
// limit in seconds per `unitsPerIteration` units (a value, a scan, a call),
// their ratio, and the target ratio (0: no target; `floor`: the lowest ratio
// that is still plausible, 0 for none).
void reportPair(benchmark::State &state, const Pair &pair, double unitsPerIteration, double target, double floor = 0);

// The middle value (the mean of the two middle ones for an even count); 0
// for none. On a shared machine a few iterations stall for another
// program's sake: the median leaves them out where a sum would not.
double median(std::vector<double> values);

// The same counters from per-iteration times: subject and limit are the
// medians per unit, their ratio the ratio of the medians.
void reportMedianPair(benchmark::State &state, const std::vector<double> &subject, const std::vector<double> &limit,
                      double unitsPerIteration, double target);

}  // namespace bench

#endif

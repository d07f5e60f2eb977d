// The throughput rows' ramp: rates offered in turn, lowest first, until one
// loses scans, and the figure of the highest rate that lost none.
#ifndef RANGEFINDER_BENCH_RATERAMP_H
#define RANGEFINDER_BENCH_RATERAMP_H

#include <functional>
#include <string>
#include <vector>

namespace bench {

struct RampResult {
    double offered = 0;  // scans a second, the highest rate offered that lost none; 0: the lowest lost some
    double reached = 0;  // scans a second that reached every subscriber at that rate
};

// Offers each rate in turn: `reachedAt(rate)` runs it and gives the scans a
// second that reached every subscriber, or 0 where any was lost, which ends
// the ramp.
RampResult rampUntilLoss(const std::vector<double> &rates, const std::function<double(double)> &reachedAt);

// Reports the row `name`: the seconds a scan at `reached` beside those at
// `targetRate`, held to a ratio of 1. std::runtime_error where the lowest
// rate lost scans (`reached` 0).
void reportThroughput(const std::string &name, double reached, double targetRate, const std::string &notes);

}  // namespace bench

#endif

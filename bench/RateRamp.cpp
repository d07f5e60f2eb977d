/*
 * Tries rates in turn until one loses scans, and turns a reached rate into a figure held against a
 * target rate.
 */
#include "RateRamp.h"

#include "Figure.h"

#include <stdexcept>

namespace bench {

RampResult rampUntilLoss(const std::vector<double> &rates, const std::function<double(double)> &reachedAt) {
    RampResult best;
    for (double rate : rates) {
        const double reached = reachedAt(rate);
        if (reached <= 0) break;
        best.offered = rate;
        best.reached = reached;
    }
    return best;
}

void reportThroughput(const std::string &name, double reached, double targetRate, const std::string &notes) {
    if (reached <= 0) throw std::runtime_error("scans were lost at the lowest rate offered");
    Figure figure;
    figure.name = name;
    // Seconds a scan, so faster is smaller: 50 reached for a target of 40 gives 0.02 / 0.025 =
    // 0.8.
    figure.subject = 1 / reached;
    figure.limit = 1 / targetRate;
    figure.target = 1;
    figure.notes = notes;
    reportFigure(figure);
}

}  // namespace bench

// One row of the closing table: a figure beside its limit, both per unit
// (a value, a scan, a call) in seconds, and the target its ratio is held to.
//
// A benchmark's main row comes from the counters that reportPair and
// reportMedianPair set; reportFigure adds further rows from the same run
// (the host CPU of a scan beside its wall time, say). Each row needs a
// target: a row without one counts as missed, like a row over its target.
#ifndef RANGEFINDER_BENCH_FIGURE_H
#define RANGEFINDER_BENCH_FIGURE_H

#include <string>
#include <vector>

namespace bench {

struct Figure {
    std::string name;    // in full, e.g. "scan_round_trip/host_cpu"
    double subject = 0;  // seconds per unit
    double limit = 0;    // seconds per unit
    double target = 0;   // the highest ratio that passes; 0: none set
    double floor = 0;    // the lowest plausible ratio; 0: none
    std::string notes;   // figures that explain the row
};

// Adds a row to the benchmark being run; it is shown after that
// benchmark's own row, or dropped if the benchmark fails. A benchmark run
// again under the same name (Google Benchmark's iteration search) replaces
// the rows of its earlier run.
void reportFigure(const Figure &figure);

// The rows reported since the last call, in order.
std::vector<Figure> takeReportedFigures();

}  // namespace bench

#endif

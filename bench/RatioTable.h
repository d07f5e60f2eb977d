// The closing table of `make bench`: one row per figure, the subject beside
// its limit, their ratio, its target and whether the ratio meets it. The
// table is printed whole; the program then fails if any row missed.
#ifndef RANGEFINDER_BENCH_RATIO_TABLE_H
#define RANGEFINDER_BENCH_RATIO_TABLE_H

#include "Figure.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace bench {

// Prints every run as the console reporter does and keeps its figures: the
// main one from the run's counters, and those added with reportFigure.
class RatioCollector : public benchmark::ConsoleReporter {
public:
    // Plain text: the output is read in logs as often as on a terminal.
    RatioCollector() : ConsoleReporter(OO_Tabular) {}
    void ReportRuns(const std::vector<Run> &runs) override;
    // Writes the table to standard output; true if every row met its target.
    bool printTable() const;

private:
    struct Row {
        Figure figure;
        std::string error;  // empty unless the run failed
    };
    std::vector<Row> rows_;
};

}  // namespace bench

#endif

// The closing table of `make bench`: one row per paired figure, the
// subject beside its limit, their ratio, and whether the ratio meets its
// target. A missed target is printed, never turned into a failing exit.
#ifndef RANGEFINDER_BENCH_RATIO_TABLE_H
#define RANGEFINDER_BENCH_RATIO_TABLE_H

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace bench {

// Prints every run as the console reporter does and keeps the paired ones.
class RatioCollector : public benchmark::ConsoleReporter {
public:
    // Plain text: the output is read in logs as often as on a terminal.
    RatioCollector() : ConsoleReporter(OO_Tabular) {}
    void ReportRuns(const std::vector<Run> &runs) override;
    // Writes the table to standard output.
    void printTable() const;

private:
    struct Row {
        std::string name;
        std::string error;  // empty unless the run failed
        std::map<std::string, double> counters;
    };
    std::vector<Row> rows_;
};

}  // namespace bench

#endif

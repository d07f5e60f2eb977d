/*
 * Turns finished benchmark runs into table rows and prints them with a verdict each. ReportRuns
 * copies a run's counters into a map, from which a figure and its explanatory notes are built, and
 * appends the figures reported separately. The rows gather in rows_ over successive calls, so
 * printTable has to come after the last run. The same test decides both the count of missed rows
 * and the verdict printed on each.
 */
#include "RatioTable.h"

#include <cstdio>
#include <map>
#include <thread>

namespace bench {

namespace {

// A time in seconds with a unit that keeps three or four digits.
std::string formatSeconds(double s) {
    // Picks the largest unit that leaves at least 1 before the point: 0.00025 prints as "250.000
    // us". Zero falls through to "0.000 ns".
    char buf[32];
    if (s >= 1)
        snprintf(buf, sizeof buf, "%.3f s", s);
    else if (s >= 1e-3)
        snprintf(buf, sizeof buf, "%.3f ms", s * 1e3);
    else if (s >= 1e-6)
        snprintf(buf, sizeof buf, "%.3f us", s * 1e6);
    else
        snprintf(buf, sizeof buf, "%.3f ns", s * 1e9);
    return buf;
}

using Counters = std::map<std::string, double>;

// A counter that the run did not set reads as 0, which the callers take as absent.
double counter(const Counters &counters, const std::string &name) {
    auto it = counters.find(name);
    return it == counters.end() ? 0 : it->second;
}

// Figures that explain a row, from the counters that some benchmarks add.
std::string notes(const Counters &c) {
    std::string text;
    char buf[64];
    // Appends whatever buf holds, so each snprintf must be followed by its add() before buf is
    // written again.
    auto add = [&text, &buf] {
        if (!text.empty()) text += ", ";
        text += buf;
    };
    if (c.count("scans_per_s")) {
        snprintf(buf, sizeof buf, "%.0f scans/s (plain %.0f)", counter(c, "scans_per_s"),
                 counter(c, "plain_scans_per_s"));
        add();
    }
    if (c.count("sim_cpu_s")) {
        snprintf(buf, sizeof buf, "sensor CPU %s", formatSeconds(counter(c, "sim_cpu_s")).c_str());
        add();
    }
    if (c.count("peer_cpu_s")) {
        snprintf(buf, sizeof buf, "peer CPU %s", formatSeconds(counter(c, "peer_cpu_s")).c_str());
        add();
    }
    if (c.count("line_s")) {
        snprintf(buf, sizeof buf, "line time of both directions %s", formatSeconds(counter(c, "line_s")).c_str());
        add();
    }
    if (c.count("sim_cpu_share")) {
        snprintf(buf, sizeof buf, "sensor side CPU %.0f%% of the time", 100 * counter(c, "sim_cpu_share"));
        add();
    }
    return text;
}

// The row of a run's own counters, as reportPair and reportMedianPair set them.
Figure counterFigure(const std::string &name, const Counters &c) {
    Figure figure;
    figure.name = name;
    figure.subject = counter(c, "subject_s");
    figure.limit = counter(c, "limit_s");
    figure.target = counter(c, "target");
    figure.floor = counter(c, "floor");
    figure.notes = notes(c);
    return figure;
}

// Without a positive limit the ratio is 0 instead of a division by zero; meets() checks the limit
// itself, so that 0 cannot pass.
double ratioOf(const Figure &figure) { return figure.limit > 0 ? figure.subject / figure.limit : 0; }

// The ratio must lie between floor and target, both included: 1.1 s beside 1.0 s passes a target
// of 1.2, but not with a floor of 1.15. An unset floor is 0 and bounds nothing.
bool meets(const Figure &figure) {
    const double ratio = ratioOf(figure);
    return figure.target > 0 && figure.limit > 0 && ratio <= figure.target && ratio >= figure.floor;
}

}  // namespace

void RatioCollector::ReportRuns(const std::vector<Run> &runs) {
    ConsoleReporter::ReportRuns(runs);
    std::vector<Figure> added = takeReportedFigures();
    for (const Run &run : runs) {
        // The name without the suffixes for fixed iterations and manual time.
        std::string name = run.run_name.function_name;
        if (!run.run_name.args.empty()) name += "/" + run.run_name.args;
        Counters counters;
        for (const auto &[key, value] : run.counters) counters[key] = value.value;
        Row row{counterFigure(name, counters), {}};
        // A failed run gets a row even without a ratio, so that it counts as missed. The error
        // text must not be empty, since an empty one marks success.
        if (run.error_occurred) {
            row.error = run.error_message.empty() ? "failed" : run.error_message;
            rows_.push_back(row);
            continue;
        }
        if (counters.count("ratio")) rows_.push_back(row);
        for (const Figure &figure : added) rows_.push_back(Row{figure, {}});
        // Cleared after the first run that succeeded, so later runs of the batch do not repeat
        // these figures.
        added.clear();
    }
}

bool RatioCollector::printTable() const {
    int missed = 0;
    // Counted in a pass of its own because the verdict is printed above the rows.
    for (const Row &row : rows_)
        if (!row.error.empty() || !meets(row.figure)) ++missed;
    // The verdict comes first: the table stays the last thing printed.
    printf("\nRatios (subject beside its limit, same run; %u cores): ", std::thread::hardware_concurrency());
    if (missed == 0)
        printf("every row met its target\n");
    else
        printf("%d of %zu rows MISSED\n", missed, rows_.size());
    printf("%-36s %12s %12s %8s %7s  %-7s %s\n", "figure", "subject", "limit", "ratio", "target", "verdict", "notes");
    for (const Row &row : rows_) {
        const Figure &f = row.figure;
        if (!row.error.empty()) {
            printf("%-36s %12s %12s %8s %7s  %-7s %s\n", f.name.c_str(), "-", "-", "-", "-", "ERROR",
                   row.error.c_str());
            continue;
        }
        char targetText[16] = "none";
        if (f.target > 0) snprintf(targetText, sizeof targetText, "%.2f", f.target);
        printf("%-36s %12s %12s %8.3f %7s  %-7s %s\n", f.name.c_str(), formatSeconds(f.subject).c_str(),
               formatSeconds(f.limit).c_str(), ratioOf(f), targetText, meets(f) ? "ok" : "MISSED", f.notes.c_str());
    }
    return missed == 0;
}

}  // namespace bench

#include "RatioTable.h"

#include <cstdio>
#include <thread>

namespace bench {

namespace {

// A time in seconds with a unit that keeps three or four digits.
std::string formatSeconds(double s) {
    char buf[32];
    if (s >= 1) snprintf(buf, sizeof buf, "%.3f s", s);
    else if (s >= 1e-3) snprintf(buf, sizeof buf, "%.3f ms", s * 1e3);
    else if (s >= 1e-6) snprintf(buf, sizeof buf, "%.3f us", s * 1e6);
    else snprintf(buf, sizeof buf, "%.3f ns", s * 1e9);
    return buf;
}

double counter(const std::map<std::string, double> &counters, const std::string &name) {
    auto it = counters.find(name);
    return it == counters.end() ? 0 : it->second;
}

// Figures that explain a row, from the counters that some benchmarks add.
std::string notes(const std::map<std::string, double> &c) {
    std::string text;
    char buf[64];
    auto add = [&text, &buf] {
        if (!text.empty()) text += ", ";
        text += buf;
    };
    if (c.count("scans_per_s")) {
        snprintf(buf, sizeof buf, "%.0f scans/s (plain %.0f)", counter(c, "scans_per_s"),
                 counter(c, "plain_scans_per_s"));
        add();
    }
    if (c.count("host_cpu_s")) {
        snprintf(buf, sizeof buf, "host CPU %s (plain %s)", formatSeconds(counter(c, "host_cpu_s")).c_str(),
                 formatSeconds(counter(c, "plain_cpu_s")).c_str());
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
    if (c.count("sim_cpu_share")) {
        snprintf(buf, sizeof buf, "sensor side CPU %.0f%% of the time", 100 * counter(c, "sim_cpu_share"));
        add();
    }
    return text;
}

}  // namespace

void RatioCollector::ReportRuns(const std::vector<Run> &runs) {
    ConsoleReporter::ReportRuns(runs);
    for (const Run &run : runs) {
        Row row;
        // The name without the suffixes for fixed iterations and manual time.
        row.name = run.run_name.function_name;
        if (!run.run_name.args.empty()) row.name += "/" + run.run_name.args;
        if (run.error_occurred) row.error = run.error_message.empty() ? "failed" : run.error_message;
        for (const auto &[name, value] : run.counters) row.counters[name] = value.value;
        if (!row.error.empty() || row.counters.count("ratio")) rows_.push_back(row);
    }
}

void RatioCollector::printTable() const {
    printf("\nRatios (subject beside its limit, same run; %u cores)\n", std::thread::hardware_concurrency());
    printf("%-36s %12s %12s %8s %7s  %-7s %s\n", "figure", "subject", "limit", "ratio", "target", "verdict",
           "notes");
    for (const Row &row : rows_) {
        if (!row.error.empty()) {
            printf("%-36s %12s %12s %8s %7s  %-7s %s\n", row.name.c_str(), "-", "-", "-", "-", "ERROR",
                   row.error.c_str());
            continue;
        }
        const double ratio = counter(row.counters, "ratio");
        const double target = counter(row.counters, "target");
        const double floor = counter(row.counters, "floor");
        char targetText[16] = "-";
        const char *verdict = "-";
        if (target > 0) {
            snprintf(targetText, sizeof targetText, "%.2f", target);
            verdict = ratio <= target && ratio >= floor ? "ok" : "MISSED";
        }
        printf("%-36s %12s %12s %8.3f %7s  %-7s %s\n", row.name.c_str(),
               formatSeconds(counter(row.counters, "subject_s")).c_str(),
               formatSeconds(counter(row.counters, "limit_s")).c_str(), ratio, targetText, verdict,
               notes(row.counters).c_str());
    }
}

}  // namespace bench

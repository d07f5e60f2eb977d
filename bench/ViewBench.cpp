// The browser view: from a block's arrival at `rangefinder view` to the
// page having drawn it, in headless Chromium on loopback, as the page
// measures it (view_latency.py); the 99th percentile beside its target.
#include "ChildServer.h"
#include "Paired.h"

#include <cstdio>
#include <stdexcept>
#include <string>

namespace {

constexpr double kTargetSeconds = 0.050;
constexpr const char *kMeasureSeconds = "20";  // 200 scans of the built-in sensor
constexpr double kScriptSeconds = 90;  // for its lines: the browser's start-up and the run

// The number after `name ` on a line of the script's output.
double figureOn(const std::string &line, const char *name) {
    double value = 0;
    const std::string format = std::string(name) + " %lf";
    if (std::sscanf(line.c_str(), format.c_str(), &value) != 1)
        throw std::runtime_error("view_latency.py wrote '" + line + "' where " + name + " belonged");
    return value;
}

void viewLatency(benchmark::State &state) {
    double p99 = 0, median = 0, count = 0;
    for (auto _ : state) {
        try {
            bench::ChildServer script(PYTHON3, {VIEW_LATENCY_SCRIPT, "--tool", RANGEFINDER_TOOL,
                                                "--seconds", kMeasureSeconds});
            p99 = figureOn(script.readLine(kScriptSeconds), "p99_ms") / 1e3;
            median = figureOn(script.readLine(kScriptSeconds), "median_ms") / 1e3;
            count = figureOn(script.readLine(kScriptSeconds), "count");
        } catch (const std::exception &e) {
            state.SkipWithError(e.what());
            return;
        }
        state.SetIterationTime(p99);
    }
    bench::Pair pair;
    pair.subject = p99;
    pair.limit = kTargetSeconds;
    bench::reportPair(state, pair, 1, 1.0);
    // Shown on the benchmark's own line.
    state.counters["median_ms"] = median * 1e3;
    state.counters["scans_drawn"] = count;
}

}  // namespace

BENCHMARK(viewLatency)->Name("view/latency_p99")->UseManualTime()->Iterations(1);

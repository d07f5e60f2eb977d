// The browser view: from a block's arrival at `rangefinder view` to the
// page having drawn it, in headless Chromium on loopback, as the page
// measures it (view_latency.py); the 99th percentile beside its target.
#include "ChildProcess.h"
#include "Paired.h"

#include <chrono>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>

namespace {

constexpr double kTargetSeconds = 0.050;
constexpr const char *kMeasureSeconds = "20";    // 200 scans of the built-in sensor
constexpr std::chrono::seconds kScriptWait{90};  // for its lines: the browser's start-up and the run

// The number after `name ` on the next line of the script's output.
double figureOn(testsupport::ChildProcess &script, const char *name) {
    const std::string line = script.requireLine(kScriptWait);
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
            // After its last line the script closes the browser and ends; it
            // gets a while for that.
            testsupport::ChildProcess script(
                {PYTHON3, VIEW_LATENCY_SCRIPT, "--tool", RANGEFINDER_TOOL, "--seconds", kMeasureSeconds},
                testsupport::linesOnOutput(std::chrono::seconds(5)));
            p99 = figureOn(script, "p99_ms") / 1e3;
            median = figureOn(script, "median_ms") / 1e3;
            count = figureOn(script, "count");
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

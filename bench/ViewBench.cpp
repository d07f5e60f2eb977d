// The browser view: from a block's arrival at `rangefinder view` to the
// page having drawn it, in headless Chromium on loopback, as the page
// measures it (view_latency.py), the 99th percentile beside its target;
// and the scans a viewer gets while another one stalls, beside the scans
// it gets with none stalling.
#include "ChildProcess.h"
#include "Paired.h"
#include "RawClient.h"
#include "SimSensor.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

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

// --- view/stalled_viewer_impact ---

constexpr double kStallTarget = 0.95;  // scans/s while one stalls, beside none stalling
constexpr double kPhaseSeconds = 0.75;
// Phases alternate, and the row takes the median of each side: a shared
// machine's drift and stalls hit both alike.
constexpr int kRounds = 10;

// `rangefinder view` of a sensor in this process that measures as fast as
// its line goes.
struct FastView {
    FastView() : sensor(fastSensor()) {
        sensor.start();
        process = std::make_unique<testsupport::ChildProcess>(
            std::vector<std::string>{RANGEFINDER_TOOL, "view", sensor.path(), "--port", "0"},
            testsupport::linesOnOutput());
        const std::string url = process->requireLine(std::chrono::seconds(20));
        port = std::stoi(url.substr(url.rfind(':') + 1));
        host = "127.0.0.1:" + std::to_string(port);
    }
    static sim::Config fastSensor() {
        sim::Config config;
        config.scanPeriodMs = 0;
        config.endlessOnZeroScans = true;
        return config;
    }
    std::unique_ptr<viewtest::RawClient> viewer(int receiveBuffer = 0) const {
        auto client = std::make_unique<viewtest::RawClient>(port, receiveBuffer);
        if (client->handshake("/scans", host, viewtest::upgradeFields()) != "HTTP/1.1 101 Switching Protocols")
            throw std::runtime_error("the view refused a viewer");
        return client;
    }
    sim::Sensor sensor;
    std::unique_ptr<testsupport::ChildProcess> process;
    int port = 0;
    std::string host;
};

// Scans a reading viewer takes in `seconds`, asking for each as the page does.
double scansIn(viewtest::RawClient &viewer, double seconds) {
    const double end = bench::wallSeconds() + seconds;
    double count = 0;
    while (bench::wallSeconds() < end) {
        if (!viewer.nextBinary(5)) throw std::runtime_error("the reading viewer got no scan for 5 s");
        ++count;
        viewer.sendText("ready");
    }
    return count;
}

// Keeps a viewer that says "ready" and never reads connected: a new one
// each time the view drops the last.
class Staller {
public:
    explicit Staller(const FastView &view)
        : thread_([this, &view] {
              while (!stop_) {
                  std::unique_ptr<viewtest::RawClient> stalled = view.viewer(4096);
                  while (!stop_ && stalled->sendText("ready"))
                      std::this_thread::sleep_for(std::chrono::milliseconds(5));
              }
          }) {}
    ~Staller() {
        stop_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

void stalledViewerImpact(benchmark::State &state) {
    std::vector<double> alone, beside;  // seconds per scan, one a phase
    double aloneScans = 0, besideScans = 0;
    for (auto _ : state) {
        try {
            FastView view;
            std::unique_ptr<viewtest::RawClient> good = view.viewer();
            scansIn(*good, 0.5);  // the stream under way
            for (int round = 0; round < kRounds; ++round) {
                const double plain = scansIn(*good, kPhaseSeconds);
                Staller staller(view);
                const double stalled = scansIn(*good, kPhaseSeconds);
                if (plain == 0 || stalled == 0) throw std::runtime_error("no scans counted");
                alone.push_back(kPhaseSeconds / plain);
                beside.push_back(kPhaseSeconds / stalled);
                aloneScans += plain;
                besideScans += stalled;
            }
        } catch (const std::exception &e) {
            state.SkipWithError(e.what());
            return;
        }
    }
    // Seconds per scan: the stalled side is the subject, its ratio at most 1 / 0.95.
    bench::reportMedianPair(state, beside, alone, 1, 1 / kStallTarget);
    const double seconds = kRounds * kPhaseSeconds;
    state.counters["scans_per_s"] = besideScans / seconds;
    state.counters["plain_scans_per_s"] = aloneScans / seconds;
}

}  // namespace

BENCHMARK(viewLatency)->Name("view/latency_p99")->UseManualTime()->Iterations(1);
BENCHMARK(stalledViewerImpact)->Name("view/stalled_viewer_impact")->Unit(benchmark::kMillisecond)->Iterations(1);

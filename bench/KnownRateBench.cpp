// Connecting with the bit rate and protocol known (scipConnectFast) beside
// the full detection (scipConnect2) on the same simulated sensor, which
// sends at its line's real speed.
#include "Figure.h"
#include "Paired.h"
#include "QuietConsole.h"
#include "SimSensor.h"
#include "scip.h"

#include <cstdio>
#include <vector>

namespace {

// A connection to a sensor whose rate and protocol are known should take
// no more than this: the probe's bytes need about 15 ms at 115200 bps.
constexpr double kKnownRateLimitSeconds = 0.1;
constexpr int kRate = 115200;

void connectKnownRate(benchmark::State &state) {
    bench::QuietConsole quiet;
    sim::Config config;
    config.bitrate = kRate;
    config.pace = true;
    sim::Sensor sensor(config);
    sensor.start();
    const char *path = sensor.path().c_str();
    // The full detection once: it waits out its pauses at every slower rate.
    tPort *full = nullptr;
    const double fullSeconds = bench::timed([&] { full = scipConnect2(path); });
    if (full == nullptr) {
        state.SkipWithError("scipConnect2 did not connect");
        return;
    }
    closePort(full);
    std::vector<double> fast;
    for (auto _ : state) {
        tPort *port = nullptr;
        const double took = bench::timed([&] { port = scipConnectFast(path, kRate, 2); });
        if (port == nullptr || port->version != 2) {
            state.SkipWithError("scipConnectFast did not connect");
            if (port != nullptr) closePort(port);
            return;
        }
        state.SetIterationTime(took);
        fast.push_back(took);
        closePort(port);
    }
    char notes[96];
    snprintf(notes, sizeof notes, "full detection (scipConnect2) %.2f s, %.0f times longer", fullSeconds,
             fullSeconds / bench::median(fast));
    bench::reportFigure({"connect/known_rate", bench::median(fast), kKnownRateLimitSeconds, 1.0, 0, notes});
}

}  // namespace

BENCHMARK(connectKnownRate)->Name("connect/known_rate")->UseManualTime()->Iterations(7);

// The library's stream: its host CPU per scan beside a plain read loop of
// the same blocks from the same simulated sensor at full speed, and the
// error of its estimate of when each scan was taken against the simulated
// sensor's truth, with a drifting sensor clock and delivery jitter, on a
// paced serial line and on a USB line.
#include "ConnectedSim.h"
#include "CpuPin.h"
#include "Figure.h"
#include "Paired.h"
#include "PlainLine.h"
#include "QuietConsole.h"
#include "SimSensor.h"
#include "scip.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr int kFirstStep = 44, kLastStep = 725;
const char kStreamCommand[] = "MD0044072501000\n";
constexpr int kScansPerIteration = 100;
constexpr double kCpuTarget = 1.10;
constexpr int kProcessors = 1;

// What is left of a stream on the plain side: stopped, then the line read
// until it falls silent.
bool stopPlain(bench::PlainLine &plain) {
    if (!plain.send("QT\n")) return false;
    plain.receive(static_cast<size_t>(-1));  // ends at half a second of silence
    return true;
}

void streamHostCpu(benchmark::State &state) {
    bench::QuietConsole quiet;
    // The stream, the plain loop and the sensor's thread on one processor,
    // as the single-scan rows run: spread over processors, the plain loop's
    // own CPU per scan moves with where the scheduler puts it and its peer.
    bench::CpuPin pin(kProcessors);
    bench::ConnectedSim link(bench::fullSpeedSensor());
    if (link.port == nullptr) {
        state.SkipWithError("could not connect to the sensor");
        return;
    }
    bench::PlainLine plain(link.sensor.path(), link.sensor.bitrate());
    std::vector<double> library, loop;
    bool libraryFirst = true;
    for (auto _ : state) {
        double libraryCpu = 0, plainCpu = 0;
        bool ok = true;
        auto runLibrary = [&] {
            scipStream *stream = scipStreamStart(link.port, kFirstStep, kLastStep, 1, 0, ENC_3CHAR);
            if (stream == nullptr) {
                ok = false;
                return;
            }
            libraryCpu = bench::cpuTimed([&] {
                scipScan scan;
                for (int k = 0; k < kScansPerIteration && ok; ++k)
                    ok = scipStreamRead(stream, &scan) == SCIP_STREAM_SCAN;
            });
            ok = scipStreamStop(stream) == 0 && ok;
        };
        auto runPlain = [&] {
            // The command's own reply first, untimed, like the library's start.
            if (!plain.send(kStreamCommand) || !plain.receiveReplyEnds(1)) {
                ok = false;
                return;
            }
            plainCpu = bench::cpuTimed([&] { ok = plain.receiveReplyEnds(kScansPerIteration); });
            ok = stopPlain(plain) && ok;
        };
        if (libraryFirst) {
            runLibrary();
            if (ok) runPlain();
        } else {
            runPlain();
            if (ok) runLibrary();
        }
        libraryFirst = !libraryFirst;
        if (!ok) {
            state.SkipWithError("a stream failed");
            return;
        }
        state.SetIterationTime(libraryCpu);
        library.push_back(libraryCpu);
        loop.push_back(plainCpu);
    }
    bench::reportMedianPair(state, library, loop, kScansPerIteration, kCpuTarget);
}

// ---- The clock estimate -----------------------------------------------------

constexpr double kSettleSeconds = 2.0;
constexpr double kRunSeconds = 14.0;
constexpr double kErrorLimitSeconds = 1e-3;

struct Line {
    const char *name;
    bool pace;
    int bitrate;
    int lastStep;  // a block short enough to leave within a scan period when paced
};

// One line's run: each scan's |estimated - true| time after the first
// seconds, and how late its block arrived.
struct ClockRun {
    std::vector<double> errors, arrivals;
    bool ok = false;
};

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[static_cast<size_t>(p * static_cast<double>(values.size() - 1))];
}

ClockRun measureClock(const Line &line, unsigned seed) {
    sim::Config config;
    config.pace = line.pace;
    config.bitrate = line.bitrate;
    config.seed = seed;
    config.scanPeriodMs = 25;
    config.clockDriftPpm = 200;
    config.deliveryJitterMs = 5;
    config.clockStartMs = 16777216 - 4000;  // the 24-bit wrap falls inside the run
    sim::Sensor sensor(config);
    sensor.start();
    ClockRun result;
    tPort *port = openPort(sensor.path().c_str(), line.bitrate);
    if (port == nullptr) return result;
    port->version = 2;
    port->state = STATE_LASER_OFF;
    scipStream *stream = scipStreamStart(port, 0, line.lastStep, 1, 0, ENC_3CHAR);
    std::vector<scipScan> scans;
    const int wanted = static_cast<int>(kRunSeconds * 1000 / config.scanPeriodMs);
    bool ok = stream != nullptr;
    for (int k = 0; ok && k < wanted; ++k) {
        scipScan scan;
        ok = scipStreamRead(stream, &scan) == SCIP_STREAM_SCAN;
        scan.values = nullptr;
        scans.push_back(scan);
    }
    if (stream != nullptr) ok = scipStreamStop(stream) == 0 && ok;
    closePort(port);
    const std::vector<sim::ScanTruth> truths = sensor.truths();
    if (!ok || truths.size() < scans.size()) return result;
    const double settled = truths.front().hostMonotonic + kSettleSeconds;
    for (size_t k = 0; k < scans.size(); ++k) {
        if (scans[k].sensorTime != truths[k].sensorMs) return result;  // not the same scan
        if (truths[k].hostMonotonic < settled) continue;
        result.errors.push_back(std::fabs(scans[k].hostTimeMonotonic - truths[k].hostMonotonic));
        result.arrivals.push_back(scans[k].arrivalMonotonic - truths[k].hostMonotonic);
    }
    result.ok = !result.errors.empty();
    return result;
}

// Each line runs under several jitter seeds; its p99 is over the scans of
// all of them, so that one lucky or unlucky draw of delays does not decide
// the row.
void streamClockError(benchmark::State &state) {
    bench::QuietConsole quiet;
    const Line lines[] = {
        {"paced 115200 bps", true, 115200, 40},
        {"USB", false, 19200, 768},
    };
    const unsigned seeds[] = {1, 2, 3};
    double worst = 0;
    std::string notes;
    for (auto _ : state) {
        worst = 0;
        notes.clear();
        for (const Line &line : lines) {
            std::vector<double> errors, arrivals;
            std::string perSeed;
            for (unsigned seed : seeds) {
                const ClockRun run = measureClock(line, seed);
                if (!run.ok) {
                    state.SkipWithError((std::string("the stream failed on the ") + line.name + " line").c_str());
                    return;
                }
                errors.insert(errors.end(), run.errors.begin(), run.errors.end());
                arrivals.insert(arrivals.end(), run.arrivals.begin(), run.arrivals.end());
                char text[48];
                snprintf(text, sizeof text, "%s%.3f", perSeed.empty() ? "" : "/", percentile(run.errors, 0.99) * 1e3);
                perSeed += text;
            }
            const double p99 = percentile(errors, 0.99);
            worst = std::max(worst, p99);
            char text[240];
            snprintf(text, sizeof text,
                     "%s%s: p50 %.3f ms, p99 %.3f ms over %zu scans (seeds' p99 %s ms; arrivals %.2f ms late)",
                     notes.empty() ? "" : "; ", line.name, percentile(errors, 0.5) * 1e3, p99 * 1e3, errors.size(),
                     perSeed.c_str(), percentile(arrivals, 0.5) * 1e3);
            notes += text;
        }
        state.SetIterationTime(worst);
    }
    bench::reportFigure({"stream/clock_error_p99", worst, kErrorLimitSeconds, 1.0, 0,
                         "200 ppm drift, up to 5 ms jitter over " + std::to_string(std::size(seeds)) +
                             " seeds, 40 scans a second, after the first 2 s; " + notes});
}

}  // namespace

BENCHMARK(streamHostCpu)->Name("stream/host_cpu_per_scan")->UseManualTime()->Iterations(30);
BENCHMARK(streamClockError)->Name("stream/clock_error_p99")->UseManualTime()->Iterations(1);

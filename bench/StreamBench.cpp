// The library's stream: its host CPU per scan beside a plain read loop of
// the same blocks from the same simulated sensor at full speed; the error
// of its estimate of when each scan was taken against the simulated
// sensor's truth, with a drifting sensor clock and delivery delays, on
// paced serial lines of 19200 and 115200 bps and on a USB line; and what
// the seeding exchange costs before the first scan.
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
#include <thread>
#include <vector>
#include <ctime>

namespace {

constexpr int kFirstStep = 44, kLastStep = 725;
const char kStreamCommand[] = "MD0044072501000\n";
constexpr int kScansPerIteration = 100;
constexpr double kCpuTarget = 1.10;
constexpr int kProcessors = 1;
// A full scan takes 1.1 s to cross a 19200 bps line; the exchange adds
// about a tenth of a second before it.
constexpr double kFirstScanTarget = 1.15;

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

// Judged from the second second of a stream on; the first ten seconds'
// worst is a row of its own.
constexpr double kFromSeconds = 1.0;
constexpr double kFirstSeconds = 10.0;
constexpr double kRunSeconds = 24.0;
constexpr double kP99LimitSeconds = 1e-3, kWorstLimitSeconds = 2e-3, kSettledP99LimitSeconds = 0.6e-3;
constexpr int kFullScanLast = 725;

struct Line {
    const char *name;  // the row's last part
    bool pace;
    int bitrate;
};

// One line's run: each scan's |estimated - true| time from the second
// second on, split at the tenth.
struct ClockRun {
    std::vector<double> errors, firstErrors, settledErrors;
    double firstScanSeconds = 0;  // from the start call to the first scan
    bool ok = false;
};

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[static_cast<size_t>(p * static_cast<double>(values.size() - 1))];
}

double monotonicNow() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// A sensor turning every 25 ms, its clock 200 ppm fast and wrapping 4 s in,
// its blocks leaving up to 8 ms after their scans and one in a hundred
// 30 ms late; full scans, so that the paced lines skip the turns that pass
// while a block is on its way.
ClockRun measureClock(const Line &line, unsigned seed, bool synced, double seconds) {
    sim::Config config;
    config.pace = line.pace;
    config.bitrate = line.bitrate;
    config.seed = seed;
    config.scanPeriodMs = 25;
    config.clockDriftPpm = 200;
    config.deliveryJitterMs = 8;
    config.longDelayShare = 0.01;
    config.longDelayMs = 30;
    config.clockStartMs = 16777216 - 4000;
    sim::Sensor sensor(config);
    sensor.start();
    ClockRun result;
    tPort *port = openPort(sensor.path().c_str(), line.bitrate);
    if (port == nullptr) return result;
    port->version = 2;
    port->state = STATE_LASER_OFF;
    const double started = monotonicNow();
    scipStream *stream = (synced ? scipStreamStartSynced : scipStreamStart)(port, 0, kFullScanLast, 1, 0, ENC_3CHAR);
    std::vector<scipScan> scans;
    bool ok = stream != nullptr;
    while (ok) {
        scipScan scan;
        ok = scipStreamRead(stream, &scan) == SCIP_STREAM_SCAN;
        if (scans.empty()) result.firstScanSeconds = monotonicNow() - started;
        scan.values = nullptr;
        scans.push_back(scan);
        if (scan.arrivalMonotonic - scans.front().arrivalMonotonic > seconds) break;
    }
    if (stream != nullptr) ok = scipStreamStop(stream) == 0 && ok;
    closePort(port);
    const std::vector<sim::ScanTruth> truths = sensor.truths();
    if (!ok || truths.size() < scans.size()) return result;
    const double start = truths.front().hostMonotonic;
    for (size_t k = 0; k < scans.size(); ++k) {
        if (scans[k].sensorTime != truths[k].sensorMs) return result;  // not the same scan
        const double at = truths[k].hostMonotonic - start;
        if (at < kFromSeconds) continue;
        const double error = std::fabs(scans[k].hostTimeMonotonic - truths[k].hostMonotonic);
        result.errors.push_back(error);
        (at < kFirstSeconds ? result.firstErrors : result.settledErrors).push_back(error);
    }
    result.ok = !result.errors.empty();
    return result;
}

const Line kLines[] = {
    {"paced_19200", true, 19200},
    {"paced_115200", true, 115200},
    {"usb", false, 19200},
};
const unsigned kSeeds[] = {1, 2, 3};

// Each line runs under several seeds at once, each with its own sensor;
// its p99 is over the scans of all of them, so that one lucky or unlucky
// draw of delays does not decide the row.
void streamClockError(benchmark::State &state) {
    bench::QuietConsole quiet;
    constexpr size_t kLineCount = std::size(kLines), kSeedCount = std::size(kSeeds);
    ClockRun runs[kLineCount][kSeedCount];
    for (auto _ : state) {
        std::vector<std::thread> threads;
        for (size_t l = 0; l < kLineCount; ++l)
            for (size_t k = 0; k < kSeedCount; ++k)
                threads.emplace_back([&, l, k] { runs[l][k] = measureClock(kLines[l], kSeeds[k], true, kRunSeconds); });
        for (std::thread &t : threads) t.join();
        state.SetIterationTime(kRunSeconds);
    }
    double worstFirst = 0, worstSettled = 0;
    std::string firstNotes, settledNotes;
    for (size_t l = 0; l < kLineCount; ++l) {
        std::vector<double> errors, settled;
        std::string perSeed;
        double lineFirst = 0;
        for (size_t k = 0; k < kSeedCount; ++k) {
            const ClockRun &run = runs[l][k];
            if (!run.ok) {
                state.SkipWithError((std::string("the stream failed on the ") + kLines[l].name + " line").c_str());
                return;
            }
            errors.insert(errors.end(), run.errors.begin(), run.errors.end());
            settled.insert(settled.end(), run.settledErrors.begin(), run.settledErrors.end());
            lineFirst = std::max(lineFirst, percentile(run.firstErrors, 1));
            char text[48];
            snprintf(text, sizeof text, "%s%.3f", perSeed.empty() ? "" : "/", percentile(run.errors, 0.99) * 1e3);
            perSeed += text;
        }
        worstFirst = std::max(worstFirst, lineFirst);
        char text[320];
        snprintf(text, sizeof text,
                 "seeded; from the second second: p50 %.3f ms, p99 %.3f ms, worst %.3f ms over %zu scans of %zu runs "
                 "of %.0f s (runs' p99 %s ms)",
                 percentile(errors, 0.5) * 1e3, percentile(errors, 0.99) * 1e3, percentile(errors, 1) * 1e3,
                 errors.size(), kSeedCount, kRunSeconds, perSeed.c_str());
        bench::reportFigure({std::string("stream/clock_error_p99/") + kLines[l].name, percentile(errors, 0.99),
                             kP99LimitSeconds, 1.0, 0, text});
        snprintf(text, sizeof text, "%s%s %.3f ms", firstNotes.empty() ? "" : "; ", kLines[l].name, lineFirst * 1e3);
        firstNotes += text;
        const double lineSettled = percentile(settled, 0.99);
        worstSettled = std::max(worstSettled, lineSettled);
        snprintf(text, sizeof text, "%s%s %.3f ms of %zu scans", settledNotes.empty() ? "" : "; ", kLines[l].name,
                 lineSettled * 1e3, settled.size());
        settledNotes += text;
    }
    bench::reportFigure({"stream/clock_error_first_10s_max", worstFirst, kWorstLimitSeconds, 1.0, 0,
                         "the worst scan from the second to the tenth second of each line: " + firstNotes});
    bench::reportFigure({"stream/clock_error_after_10s_p99", worstSettled, kSettledP99LimitSeconds, 1.0, 0,
                         "the p99 from the tenth second on, the worst line's: " + settledNotes});
}

// What the seeding exchange adds to the time from the stream's start to its
// first full scan, on the slowest line, beside a stream started without.
void streamFirstScan(benchmark::State &state) {
    bench::QuietConsole quiet;
    const Line &line = kLines[0];
    std::vector<double> synced, plain;
    unsigned seed = 1;
    for (auto _ : state) {
        const ClockRun with = measureClock(line, seed, true, 0);
        const ClockRun without = measureClock(line, seed, false, 0);
        ++seed;
        if (with.firstScanSeconds <= 0 || without.firstScanSeconds <= 0) {
            state.SkipWithError("a stream failed");
            return;
        }
        synced.push_back(with.firstScanSeconds);
        plain.push_back(without.firstScanSeconds);
        state.SetIterationTime(with.firstScanSeconds);
    }
    bench::reportMedianPair(state, synced, plain, 1, kFirstScanTarget);
}

// How closely the sensor's time readings bound its clock: the width of the
// offsets that every reading allows, less the line's time for the bytes
// each reading counts, the median of several connections on each line.
// Wider bounds leave the first scans' estimate less to stand on.
constexpr double kReadingsWindowLimitSeconds = 0.8e-3;
constexpr int kReadingsConnections = 5;

void streamTimeReadings(benchmark::State &state) {
    bench::QuietConsole quiet;
    double worst = 0;
    std::string notes;
    for (auto _ : state) {
        worst = 0;
        notes.clear();
        for (const Line &line : kLines) {
            std::vector<double> widths;
            for (int k = 0; k < kReadingsConnections; ++k) {
                sim::Config config;
                config.pace = line.pace;
                config.bitrate = line.bitrate;
                config.seed = static_cast<unsigned>(k + 1);
                config.clockDriftPpm = 200;
                sim::Sensor sensor(config);
                sensor.start();
                tPort *port = openPort(sensor.path().c_str(), line.bitrate);
                if (port == nullptr) {
                    state.SkipWithError("no sensor");
                    return;
                }
                port->version = 2;
                port->state = STATE_LASER_OFF;
                scipTimeSync sync;
                const bool read = scip2SyncTime(port, &sync) == 0;
                closePort(port);
                if (!read) {
                    state.SkipWithError("the time readings failed");
                    return;
                }
                const double perByte = line.pace ? 10.0 / line.bitrate : 0;
                double low = -HUGE_VAL, high = HUGE_VAL;
                for (int j = 0; j < sync.count; ++j) {
                    const scipTimeReading &r = sync.readings[j];
                    const double ms = static_cast<double>((r.sensorTime - sync.readings[0].sensorTime) & 0xFFFFFFu) +
                                      sync.readings[0].sensorTime;
                    low = std::max(low, r.sentMonotonic + r.askedBytes * perByte - (ms + 1) * 1e-3);
                    high = std::min(high, r.answeredMonotonic - r.answeredBytes * perByte - ms * 1e-3);
                }
                widths.push_back(high - low);
            }
            const double median = percentile(widths, 0.5);
            worst = std::max(worst, median);
            char text[96];
            std::snprintf(text, sizeof text, "%s%s %.3f ms", notes.empty() ? "" : "; ", line.name, median * 1e3);
            notes += text;
        }
        state.SetIterationTime(worst);
    }
    bench::reportFigure({"stream/time_readings_window", worst, kReadingsWindowLimitSeconds, 1.0, 0,
                         "the median width of " + std::to_string(kReadingsConnections) +
                             " connections' bounds, the widest line's: " + notes});
}

}  // namespace

BENCHMARK(streamHostCpu)->Name("stream/host_cpu_per_scan")->UseManualTime()->Iterations(30);
BENCHMARK(streamClockError)->Name("stream/clock_error")->UseManualTime()->Iterations(1);
BENCHMARK(streamFirstScan)->Name("stream/first_scan_seeded_19200")->UseManualTime()->Iterations(5);
BENCHMARK(streamTimeReadings)->Name("stream/time_readings")->UseManualTime()->Iterations(1);

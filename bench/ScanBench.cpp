// A single scan and a continuous measurement through the library against the
// simulated sensor at full speed, each beside a plain read loop that takes
// the very same reply bytes through the same kind of pty from a peer that
// computes nothing. The ratio is the library's overhead (with the sensor's).
#include "ConnectedSim.h"
#include "Paired.h"
#include "PlainLine.h"
#include "QuietConsole.h"
#include "ReplayPeer.h"
#include "SimCapture.h"

#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

constexpr int kFirstStep = 44;
constexpr int kLastStep = 725;
constexpr int kValues = kLastStep - kFirstStep + 1;
constexpr int kScans = 99;
const char kScanCommand[] = "GD0044072501\n";
const char kMeasureCommand[] = "MD0044072501099\n";  // interval 0, 99 scans
constexpr double kTarget = 1.2;

// CPU and wall time of one timed stretch of the caller's thread, and of the
// rest of the process (the sensor's thread) meanwhile.
struct Stretch {
    double wall = 0, hostCpu = 0, otherCpu = 0;
};

template <class F>
Stretch measure(F &&f) {
    const double c0 = bench::threadCpuSeconds(), p0 = bench::processCpuSeconds(), t0 = bench::wallSeconds();
    f();
    const double t1 = bench::wallSeconds(), c1 = bench::threadCpuSeconds(), p1 = bench::processCpuSeconds();
    return {t1 - t0, c1 - c0, (p1 - p0) - (c1 - c0)};
}

struct Totals {
    bench::Pair pair;
    double hostCpu = 0, plainCpu = 0, simCpu = 0;
    void add(const Stretch &library, const Stretch &plain) {
        pair.subject += library.wall;
        pair.limit += plain.wall;
        hostCpu += library.hostCpu;
        simCpu += library.otherCpu;
        plainCpu += plain.hostCpu;
    }
};

// Publishes the totals; `scansPerIteration` scans were taken each time.
void report(benchmark::State &state, const Totals &t, double scansPerIteration) {
    const double scans = static_cast<double>(state.iterations()) * scansPerIteration;
    bench::reportPair(state, t.pair, scansPerIteration, kTarget);
    state.counters["host_cpu_s"] = t.hostCpu / scans;
    state.counters["plain_cpu_s"] = t.plainCpu / scans;
    state.counters["sim_cpu_share"] = t.pair.subject > 0 ? t.simCpu / t.pair.subject : 0;
    if (scansPerIteration > 1) {
        state.counters["scans_per_s"] = t.pair.subject > 0 ? scans / t.pair.subject : 0;
        state.counters["plain_scans_per_s"] = t.pair.limit > 0 ? scans / t.pair.limit : 0;
    }
}

// The sensor counts its bytes once each write has returned, which may be
// just after the host has read them.
bool sentExactly(const sim::Sensor &sensor, unsigned long long bytes) {
    for (int i = 0; i < 100 && sensor.bytesSent() < bytes; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return sensor.bytesSent() == bytes;
}

// One benchmark of this file: `take` runs one library call and says whether
// it succeeded; the plain side sends `command` and reads the recorded reply.
template <class Take>
void pairedWithPlain(benchmark::State &state, const std::string &reply, const char *command,
                     double scansPerIteration, Take take) {
    bench::ConnectedSim link(bench::fullSpeedSensor());
    if (link.port == nullptr) {
        state.SkipWithError("could not connect to the simulated sensor");
        return;
    }
    bench::ReplayPeer peer(bench::splitLines(reply));
    bench::PlainLine plain(peer.path(), 19200);
    const unsigned long long sentBefore = link.sensor.bytesSent();
    Totals totals;
    for (auto _ : state) {
        bool ok = true;
        const Stretch library = measure([&] { ok = take(link.port); });
        bool plainOk = true;
        const Stretch plainRun = measure([&] { plainOk = plain.send(command) && plain.receive(reply.size()); });
        if (!ok || !plainOk) {
            state.SkipWithError(ok ? "the plain read loop failed" : "the library call failed");
            return;
        }
        totals.add(library, plainRun);
        state.SetIterationTime(library.wall);
    }
    if (!sentExactly(link.sensor, sentBefore + static_cast<unsigned long long>(state.iterations()) * reply.size())) {
        state.SkipWithError("the sensor's replies differ in length from the recorded one");
        return;
    }
    report(state, totals, scansPerIteration);
}

void singleScanRoundTrip(benchmark::State &state) {
    bench::QuietConsole quiet;
    const std::string reply = bench::recordSimReply({"BM\n"}, kScanCommand, 1);
    pairedWithPlain(state, reply, kScanCommand, 1, [](tPort *port) {
        int count = 0;
        int *scan = scip2GetScan(port, kFirstStep, kLastStep, 1, ENC_3CHAR, &count);
        free(scan);
        return scan != nullptr && count == kValues;
    });
}

void continuous99Scans(benchmark::State &state) {
    bench::QuietConsole quiet;
    // The command's own reply, then one block per scan.
    const std::string reply = bench::recordSimReply({}, kMeasureCommand, 1 + kScans);
    pairedWithPlain(state, reply, kMeasureCommand, kScans, [](tPort *port) {
        int count = 0;
        int **scans = scip2MeasureScan(port, kFirstStep, kLastStep, 1, 0, kScans, ENC_3CHAR, &count);
        scip2FreeScan(scans, kScans);
        return scans != nullptr && count == kValues;
    });
}

}  // namespace

BENCHMARK(singleScanRoundTrip)->Name("scan_round_trip/GD_682_values")->UseManualTime()->Iterations(300);
BENCHMARK(continuous99Scans)->Name("continuous/MD_99_scans")->UseManualTime()->Iterations(20);

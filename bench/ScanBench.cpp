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
#include <memory>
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

// Where the library's handle leads: the simulated sensor, or a second plain
// peer that sends the recorded reply (which leaves the library's own cost
// alone against the plain read loop).
enum class Peer { simulated, replayed };

// A handle on a replaying peer, set up as connecting would leave it.
tPort *openReplayed(const std::string &path) {
    tPort *port = openPort(path.c_str(), 19200);
    if (port == nullptr) return nullptr;
    port->version = 2;
    port->state = STATE_LASER_ON;
    return port;
}

// One benchmark of this file: `take` runs one library call and says whether
// it succeeded; the plain side sends `command` and reads the recorded reply.
template <class Take>
void pairedWithPlain(benchmark::State &state, Peer peerKind, const std::string &reply, const char *command,
                     double scansPerIteration, Take take) {
    std::unique_ptr<bench::ConnectedSim> link;
    std::unique_ptr<bench::ReplayPeer> libraryPeer;
    tPort *port = nullptr;
    if (peerKind == Peer::simulated) {
        link = std::make_unique<bench::ConnectedSim>(bench::fullSpeedSensor());
        port = link->port;
    } else {
        libraryPeer = std::make_unique<bench::ReplayPeer>(bench::splitReplies(reply));
        port = openReplayed(libraryPeer->path());
    }
    if (port == nullptr) {
        state.SkipWithError("could not connect to the sensor");
        return;
    }
    bench::ReplayPeer peer(bench::splitReplies(reply));
    bench::PlainLine plain(peer.path(), 19200);
    const unsigned long long sentBefore = link ? link->sensor.bytesSent() : 0;
    Totals totals;
    bool failed = false;
    for (auto _ : state) {
        bool ok = true;
        const Stretch library = measure([&] { ok = take(port); });
        bool plainOk = true;
        const Stretch plainRun = measure([&] { plainOk = plain.send(command) && plain.receive(reply.size()); });
        if (!ok || !plainOk) {
            state.SkipWithError(ok ? "the plain read loop failed" : "the library call failed");
            failed = true;
            break;
        }
        totals.add(library, plainRun);
        state.SetIterationTime(library.wall);
    }
    if (libraryPeer) closePort(port);
    if (failed) return;
    if (link && !sentExactly(link->sensor, sentBefore + static_cast<unsigned long long>(state.iterations()) * reply.size())) {
        state.SkipWithError("the sensor's replies differ in length from the recorded one");
        return;
    }
    report(state, totals, scansPerIteration);
}

bool takeScan(tPort *port) {
    int count = 0;
    int *scan = scip2GetScan(port, kFirstStep, kLastStep, 1, ENC_3CHAR, &count);
    free(scan);
    return scan != nullptr && count == kValues;
}

bool takeMeasurement(tPort *port) {
    int count = 0;
    int **scans = scip2MeasureScan(port, kFirstStep, kLastStep, 1, 0, kScans, ENC_3CHAR, &count);
    scip2FreeScan(scans, kScans);
    return scans != nullptr && count == kValues;
}

void singleScanRoundTrip(benchmark::State &state, Peer peer) {
    bench::QuietConsole quiet;
    const std::string reply = bench::recordSimReply({"BM\n"}, kScanCommand, 1);
    pairedWithPlain(state, peer, reply, kScanCommand, 1, takeScan);
}

void continuous99Scans(benchmark::State &state, Peer peer) {
    bench::QuietConsole quiet;
    // The command's own reply, then one block per scan.
    const std::string reply = bench::recordSimReply({}, kMeasureCommand, 1 + kScans);
    pairedWithPlain(state, peer, reply, kMeasureCommand, kScans, takeMeasurement);
}

}  // namespace

BENCHMARK_CAPTURE(singleScanRoundTrip, sim, Peer::simulated)
    ->Name("scan_round_trip/GD_682_values_sim")->UseManualTime()->Iterations(300);
BENCHMARK_CAPTURE(singleScanRoundTrip, replayed, Peer::replayed)
    ->Name("scan_round_trip/GD_682_values_replayed")->UseManualTime()->Iterations(300);
BENCHMARK_CAPTURE(continuous99Scans, sim, Peer::simulated)
    ->Name("continuous/MD_99_scans_sim")->UseManualTime()->Iterations(20);
BENCHMARK_CAPTURE(continuous99Scans, replayed, Peer::replayed)
    ->Name("continuous/MD_99_scans_replayed")->UseManualTime()->Iterations(20);

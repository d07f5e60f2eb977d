// A single scan and a continuous measurement through the library, each
// beside a plain read loop that sends the same command with write() and
// reads the reply with large read()s until it is complete. Two pairings:
// "sim" puts both on the same simulated sensor at full speed, so the
// sensor's cost is on both sides and the ratio is the library's overhead;
// "replayed" puts each on a peer that sends a recorded reply and computes
// nothing, which leaves the library's cost alone against the pty's.
#include "ConnectedSim.h"
#include "CpuPin.h"
#include "Figure.h"
#include "Paired.h"
#include "PlainLine.h"
#include "QuietConsole.h"
#include "ReplayPeer.h"
#include "SimCapture.h"

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kFirstStep = 44;
constexpr int kLastStep = 725;
constexpr int kValues = kLastStep - kFirstStep + 1;
constexpr int kScans = 99;
const char kScanCommand[] = "GD0044072501\n";
const char kMeasureCommand[] = "MD0044072501099\n";  // interval 0, 99 scans
constexpr double kTarget = 1.2;
// The library's own CPU per scan beside the plain loop's, same bytes.
constexpr double kCpuTarget = 1.10;
constexpr int kProcessors = 1;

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

// Every iteration's stretches, for medians.
struct Samples {
    std::vector<double> wall, hostCpu, otherCpu, otherShare;
    void add(const Stretch &s) {
        wall.push_back(s.wall);
        hostCpu.push_back(s.hostCpu);
        otherCpu.push_back(s.otherCpu);
        otherShare.push_back(s.wall > 0 ? s.otherCpu / s.wall : 0);
    }
};

// Publishes the medians; `scansPerIteration` scans were taken each time.
// The rest of the process is the sensor where a sensor serves, else the
// replaying peer (the plain loop's peer idles meanwhile). The host CPU per
// scan is a row of its own, named by the benchmark's group and the peer.
void report(benchmark::State &state, const Samples &library, const Samples &plain, double scansPerIteration,
            bool sensorServes, const std::string &cpuRow) {
    bench::reportMedianPair(state, library.wall, plain.wall, scansPerIteration, kTarget);
    bench::Figure cpu;
    cpu.name = cpuRow;
    cpu.subject = bench::median(library.hostCpu) / scansPerIteration;
    cpu.limit = bench::median(plain.hostCpu) / scansPerIteration;
    cpu.target = kCpuTarget;
    bench::reportFigure(cpu);
    // What the other end spent on the library's answers: the sensor's
    // computing and writing, or a replaying peer's writing alone.
    const double otherCpu = bench::median(library.otherCpu) / scansPerIteration;
    if (sensorServes) {
        state.counters["sim_cpu_s"] = otherCpu;
        state.counters["sim_cpu_share"] = bench::median(library.otherShare);
    } else {
        state.counters["peer_cpu_s"] = otherCpu;
    }
    if (scansPerIteration > 1) {
        const double libraryWall = bench::median(library.wall), plainWall = bench::median(plain.wall);
        state.counters["scans_per_s"] = libraryWall > 0 ? scansPerIteration / libraryWall : 0;
        state.counters["plain_scans_per_s"] = plainWall > 0 ? scansPerIteration / plainWall : 0;
    }
}

// The sensor counts its bytes once each write has returned, which may be
// just after the host has read them.
bool sentExactly(const sim::Sensor &sensor, unsigned long long bytes) {
    for (int i = 0; i < 100 && sensor.bytesSent() < bytes; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return sensor.bytesSent() == bytes;
}

// Where the library's handle and the plain loop lead: both to the same
// simulated sensor, or each to a peer that replays the recorded reply.
enum class Peer {
    simulated,
    replayed
};

// A handle on a replaying peer, set up as connecting would leave it.
tPort *openReplayed(const std::string &path) {
    tPort *port = openPort(path.c_str(), 19200);
    if (port == nullptr) return nullptr;
    port->version = 2;
    port->state = STATE_LASER_ON;
    return port;
}

// One benchmark of this file: `take` runs one library call and says whether
// it succeeded; the plain side sends `command` and reads until `replyEnds`
// replies have ended. `reply` is the recorded answer: what the replaying
// peers send, and the length every answer of the sensor must have.
template <class Take>
void pairedWithPlain(benchmark::State &state, Peer peerKind, const std::string &reply, int replyEnds,
                     const char *command, double scansPerIteration, const std::string &cpuRow, Take take) {
    // Both sides and their peers on one processor in every run (the
    // sensor's and the peers' threads inherit the mask). Left to the
    // scheduler, a reader and its peer land on other processors from one
    // run to the next, and what handing the line's bytes between them costs
    // moved the plain loop's own CPU per scan by up to 40 % between runs of
    // the same work; on one processor both sides pay the same plain switch.
    bench::CpuPin pin(kProcessors);
    std::unique_ptr<bench::ConnectedSim> link;
    std::unique_ptr<bench::ReplayPeer> libraryPeer, plainPeer;
    std::unique_ptr<bench::PlainLine> plain;
    tPort *port = nullptr;
    if (peerKind == Peer::simulated) {
        link = std::make_unique<bench::ConnectedSim>(bench::fullSpeedSensor());
        port = link->port;
        // The library and the plain loop take turns on the line: neither
        // reads while the other waits for a reply.
        if (port != nullptr) plain = std::make_unique<bench::PlainLine>(link->sensor.path(), link->sensor.bitrate());
    } else {
        libraryPeer = std::make_unique<bench::ReplayPeer>(bench::splitReplies(reply));
        port = openReplayed(libraryPeer->path());
        plainPeer = std::make_unique<bench::ReplayPeer>(bench::splitReplies(reply));
        plain = std::make_unique<bench::PlainLine>(plainPeer->path(), 19200);
    }
    if (port == nullptr) {
        state.SkipWithError("could not connect to the sensor");
        return;
    }
    const unsigned long long sentBefore = link ? link->sensor.bytesSent() : 0;
    Samples librarySamples, plainSamples;
    bool failed = false;
    bool libraryFirst = true;
    for (auto _ : state) {
        bool ok = true, plainOk = true;
        Stretch library, plainRun;
        auto runLibrary = [&] { library = measure([&] { ok = take(port); }); };
        auto runPlain = [&] {
            plainRun = measure([&] { plainOk = plain->send(command) && plain->receiveReplyEnds(replyEnds); });
        };
        // Each side goes first every other time: whatever the first leaves
        // behind (a warm cache, a thread just woken) favours neither.
        if (libraryFirst) {
            runLibrary();
            if (ok) runPlain();
        } else {
            runPlain();
            if (plainOk) runLibrary();
        }
        libraryFirst = !libraryFirst;
        if (!ok || !plainOk) {
            state.SkipWithError(ok ? "the plain read loop failed" : "the library call failed");
            failed = true;
            break;
        }
        librarySamples.add(library);
        plainSamples.add(plainRun);
        state.SetIterationTime(library.wall);
    }
    if (libraryPeer) closePort(port);
    if (failed) return;
    // The sensor answered both sides every time.
    const unsigned long long answers = 2ULL * static_cast<unsigned long long>(state.iterations());
    if (link && !sentExactly(link->sensor, sentBefore + answers * reply.size())) {
        state.SkipWithError("the sensor's replies differ in length from the recorded one");
        return;
    }
    report(state, librarySamples, plainSamples, scansPerIteration, link != nullptr, cpuRow);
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

// The host CPU row of a group: the simulated sensor's run is the group's
// own; the replayed run's row says so.
std::string cpuRowName(const std::string &group, Peer peer) {
    return group + (peer == Peer::simulated ? "/host_cpu" : "/host_cpu_replayed");
}

void singleScanRoundTrip(benchmark::State &state, Peer peer) {
    bench::QuietConsole quiet;
    const std::string reply = bench::recordSimReply({"BM\n"}, kScanCommand, 1);
    pairedWithPlain(state, peer, reply, 1, kScanCommand, 1, cpuRowName("scan_round_trip", peer), takeScan);
}

void continuous99Scans(benchmark::State &state, Peer peer) {
    bench::QuietConsole quiet;
    // The command's own reply, then one block per scan.
    const std::string reply = bench::recordSimReply({}, kMeasureCommand, 1 + kScans);
    pairedWithPlain(state, peer, reply, 1 + kScans, kMeasureCommand, kScans, cpuRowName("continuous", peer),
                    takeMeasurement);
}

}  // namespace

BENCHMARK_CAPTURE(singleScanRoundTrip, sim, Peer::simulated)
    ->Name("scan_round_trip/GD_682_values_sim")
    ->UseManualTime()
    ->Iterations(1000);
BENCHMARK_CAPTURE(singleScanRoundTrip, replayed, Peer::replayed)
    ->Name("scan_round_trip/GD_682_values_replayed")
    ->UseManualTime()
    ->Iterations(1000);
BENCHMARK_CAPTURE(continuous99Scans, sim, Peer::simulated)
    ->Name("continuous/MD_99_scans_sim")
    ->UseManualTime()
    ->Iterations(100);
BENCHMARK_CAPTURE(continuous99Scans, replayed, Peer::replayed)
    ->Name("continuous/MD_99_scans_replayed")
    ->UseManualTime()
    ->Iterations(100);

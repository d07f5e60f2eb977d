// The simulated sensor sending at the line's real speed: a scan through the
// library beside a plain read loop that sends the same command on the same
// paced line and reads the reply until it is complete, taking turns. The
// line time of both directions' bytes (the command and the reply) is shown
// beside them.
#include "ConnectedSim.h"
#include "Paired.h"
#include "PlainLine.h"
#include "QuietConsole.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

const char kScanCommand[] = "GD0044072501\n";
// The library reads the same bytes as the plain loop; at the line's speed
// its own work hides in the gaps between the bytes.
constexpr double kTarget = 1.02;
// Below this the library would have finished before the reply had come.
constexpr double kFloor = 0.98;

// Seconds that `bytes` take on a line of `bitrate` bits per second, with a
// start and a stop bit to every byte.
double lineSeconds(unsigned long long bytes, int bitrate) {
    return static_cast<double>(bytes) * 10.0 / static_cast<double>(bitrate);
}

// The sensor counts a write once it has returned, which may be just after
// the host has read its bytes; this lets the count settle.
void settle() { std::this_thread::sleep_for(std::chrono::milliseconds(20)); }

void pacedScan(benchmark::State &state, int bitrate) {
    bench::QuietConsole quiet;
    // Connect at the sensor's power-on rate, then move both ends.
    bench::ConnectedSim link(bench::pacedSensor(19200));
    if (link.port == nullptr) {
        state.SkipWithError("could not connect to the simulated sensor");
        return;
    }
    if (bitrate != 19200 && scip2SetComSpeed(link.port, bitrate) != 0) {
        state.SkipWithError("could not change the bit rate");
        return;
    }
    settle();
    bench::PlainLine plain(link.sensor.path(), bitrate);
    const unsigned long long sentBefore = link.sensor.bytesSent();
    std::vector<double> library, plainLoop;
    bool libraryFirst = true;
    for (auto _ : state) {
        int count = 0;
        int *scan = nullptr;
        bool plainOk = true;
        double took = 0, plainTook = 0;
        auto runLibrary = [&] {
            took = bench::timed([&] { scan = scip2GetScan(link.port, 44, 725, 1, ENC_3CHAR, &count); });
        };
        auto runPlain = [&] {
            plainTook = bench::timed([&] { plainOk = plain.send(kScanCommand) && plain.receiveReplyEnds(1); });
        };
        if (libraryFirst) {
            runLibrary();
            runPlain();
        } else {
            runPlain();
            runLibrary();
        }
        libraryFirst = !libraryFirst;
        free(scan);
        if (scan == nullptr || !plainOk) {
            state.SkipWithError(scan == nullptr ? "the scan failed" : "the plain read loop failed");
            return;
        }
        library.push_back(took);
        plainLoop.push_back(plainTook);
        state.SetIterationTime(took);
    }
    settle();
    bench::reportMedianPair(state, library, plainLoop, 1, kTarget);
    state.counters["floor"] = kFloor;
    // Both sides' exchanges: each sent the command and took the reply.
    const double exchanges = 2.0 * static_cast<double>(state.iterations());
    const double replyBytes = static_cast<double>(link.sensor.bytesSent() - sentBefore) / exchanges;
    state.counters["line_s"] =
        lineSeconds(static_cast<unsigned long long>(replyBytes + sizeof kScanCommand - 1 + 0.5), bitrate);
}

}  // namespace

BENCHMARK_CAPTURE(pacedScan, 19200bps, 19200)->Name("paced_scan/19200bps")->UseManualTime()->Iterations(3);
BENCHMARK_CAPTURE(pacedScan, 115200bps, 115200)->Name("paced_scan/115200bps")->UseManualTime()->Iterations(12);

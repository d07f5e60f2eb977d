// The simulated sensor sending at the line's real speed: a scan beside the
// time its bytes need on the line, and connecting beside the least time that
// the line's fixed pauses allow.
#include "ConnectedSim.h"
#include "Paired.h"
#include "QuietConsole.h"

#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

constexpr double kTarget = 1.05;
// Below this the sensor would be sending faster than its line can.
constexpr double kFloor = 0.95;

// Seconds that `bytes` take on a line of `bitrate` bits per second, with a
// start and a stop bit to every byte.
double lineSeconds(unsigned long long bytes, int bitrate) {
    return static_cast<double>(bytes) * 10.0 / static_cast<double>(bitrate);
}

// The sensor counts a write once it has returned, which may be just after
// the host has read its bytes; this lets the count settle.
void settle() { std::this_thread::sleep_for(std::chrono::milliseconds(20)); }

sim::Config pacedSensor(int bitrate) {
    sim::Config config = bench::fullSpeedSensor();
    config.bitrate = bitrate;
    config.pace = true;
    return config;
}

void pacedScan(benchmark::State &state, int bitrate) {
    bench::QuietConsole quiet;
    // Connect at the sensor's power-on rate, then move both ends.
    bench::ConnectedSim link(pacedSensor(19200));
    if (link.port == nullptr) {
        state.SkipWithError("could not connect to the simulated sensor");
        return;
    }
    if (bitrate != 19200 && scip2SetComSpeed(link.port, bitrate) != 0) {
        state.SkipWithError("could not change the bit rate");
        return;
    }
    settle();
    const unsigned long long sentBefore = link.sensor.bytesSent();
    bench::Pair pair;
    for (auto _ : state) {
        int count = 0;
        int *scan = nullptr;
        const double took = bench::timed([&] { scan = scip2GetScan(link.port, 44, 725, 1, ENC_3CHAR, &count); });
        free(scan);
        if (scan == nullptr) {
            state.SkipWithError("the scan failed");
            return;
        }
        pair.subject += took;
        state.SetIterationTime(took);
    }
    settle();
    pair.limit = lineSeconds(link.sensor.bytesSent() - sentBefore, bitrate);
    bench::reportPair(state, pair, 1, kTarget, kFloor);
}

// The least time scipConnect can take to find a SCIP2 sensor at `bitrate`:
// opening the port empties the line once (a line feed, 100 ms, half a second
// of silence: 0.6 s); every rate tried before the sensor's own stays silent
// and costs a line flush before the probe, a read that waits out the missing
// echo, a read that waits out the missing reply end, and a flush after it;
// at the sensor's rate the probe costs one flush, and its reply ends in its
// end line, so no read waits.
double connectPauseSeconds(int bitrate) {
    constexpr double kFlush = 0.6, kSilentRead = 0.5;
    const int silentRates = bitrate == 19200 ? 0 : bitrate == 57600 ? 1 : 2;
    const int flushes = 1 + 2 * silentRates + 1;
    const int silentReads = 2 * silentRates;
    return flushes * kFlush + silentReads * kSilentRead;
}

void connect(benchmark::State &state, int bitrate) {
    bench::QuietConsole quiet;
    sim::Sensor sensor(pacedSensor(bitrate));
    sensor.start();
    bench::Pair pair;
    for (auto _ : state) {
        const unsigned long long sentBefore = sensor.bytesSent();
        tPort *port = nullptr;
        const double took = bench::timed([&] { port = scipConnect(sensor.path().c_str()); });
        if (port == nullptr) {
            state.SkipWithError("could not connect");
            return;
        }
        settle();
        pair.subject += took;
        pair.limit += connectPauseSeconds(bitrate) + lineSeconds(sensor.bytesSent() - sentBefore, bitrate);
        state.SetIterationTime(took);
        closePort(port);
    }
    bench::reportPair(state, pair, 1, kTarget, kFloor);
}

}  // namespace

BENCHMARK_CAPTURE(pacedScan, 19200bps, 19200)->Name("paced_scan/19200bps")->UseManualTime()->Iterations(3);
BENCHMARK_CAPTURE(pacedScan, 115200bps, 115200)->Name("paced_scan/115200bps")->UseManualTime()->Iterations(12);
BENCHMARK_CAPTURE(connect, 19200bps, 19200)->Name("connect/19200bps")->UseManualTime()->Iterations(2);
BENCHMARK_CAPTURE(connect, 115200bps, 115200)->Name("connect/115200bps")->UseManualTime()->Iterations(2);

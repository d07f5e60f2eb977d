// Connecting with the bit rate and protocol known (scipConnectFast) beside
// the full detection (scipConnect2) on the same simulated sensor, which
// sends at its line's real speed: to a sensor at rest, and to one that an
// earlier program left measuring.
#include "ConnectedSim.h"
#include "Figure.h"
#include "Paired.h"
#include "QuietConsole.h"
#include "RawLine.h"
#include "SimSensor.h"
#include "scip.h"
#include "scipWire.h"

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// A connection to a sensor whose rate and protocol are known should take
// no more than this: the probe's bytes need about 15 ms at 115200 bps.
constexpr double kKnownRateLimitSeconds = 0.1;
constexpr int kRate = 115200;

void connectKnownRate(benchmark::State &state) {
    bench::QuietConsole quiet;
    sim::Sensor sensor(bench::pacedSensor(kRate));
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

// The measurement an earlier program started and left running: a full
// field at three characters a value, without end.
const char kLeftMeasurement[] = "MD0044072501000\n";
constexpr int kLeftValues = 725 - 44 + 1;

// Starts it on a raw line of its own and closes the line once blocks come.
bool leaveMeasuring(const std::string &path) {
    const int fd = testsupport::openRawLine(path, {kRate, false, 10});
    bool ok =
        write(fd, kLeftMeasurement, sizeof kLeftMeasurement - 1) == static_cast<ssize_t>(sizeof kLeftMeasurement - 1);
    char buf[256];
    size_t got = 0;
    while (ok && got < sizeof buf) {
        const ssize_t n = read(fd, buf, sizeof buf - got);
        ok = n > 0;  // a second of silence: the sensor does not measure
        if (ok) got += static_cast<size_t>(n);
    }
    close(fd);
    return ok;
}

// Stopping such a sensor waits for the block under way, which the sensor
// finishes first: the limit is that block's line time beside the known-rate
// connection's own.
void connectLeftMeasuring(benchmark::State &state) {
    bench::QuietConsole quiet;
    sim::Sensor sensor(bench::pacedSensor(kRate));
    sensor.start();
    const std::string path = sensor.path();
    const double blockSeconds = scip::scanReply(sizeof kLeftMeasurement - 1, kLeftValues, 3).bytes * 10.0 / kRate;
    if (!leaveMeasuring(path)) {
        state.SkipWithError("the simulated sensor did not start measuring");
        return;
    }
    // The full detection meets a line that never falls silent at 19200 and
    // 57600 bps before it stops the sensor at its own rate: its time is a
    // note, and a failure of it would be one too.
    tPort *full = nullptr;
    const double fullSeconds = bench::timed([&] { full = scipConnect2(path.c_str()); });
    const bool fullConnected = full != nullptr;
    if (full != nullptr) closePort(full);
    std::vector<double> fast;
    for (auto _ : state) {
        if (!leaveMeasuring(path)) {
            state.SkipWithError("the simulated sensor did not start measuring");
            return;
        }
        tPort *port = nullptr;
        const double took = bench::timed([&] { port = scipConnectFast(path.c_str(), kRate, 2); });
        const bool stopped = port != nullptr && port->state == STATE_LASER_OFF;
        if (port != nullptr) closePort(port);
        if (!stopped) {
            state.SkipWithError("scipConnectFast did not connect and stop the measurement");
            return;
        }
        state.SetIterationTime(took);
        fast.push_back(took);
    }
    char notes[128];
    snprintf(notes, sizeof notes, "block under way up to %.0f ms; full detection (scipConnect2) %s after %.2f s",
             blockSeconds * 1e3, fullConnected ? "connected" : "gave up", fullSeconds);
    bench::reportFigure(
        {"connect/left_measuring", bench::median(fast), blockSeconds + kKnownRateLimitSeconds, 1.0, 0, notes});
}

}  // namespace

BENCHMARK(connectKnownRate)->Name("connect/known_rate")->UseManualTime()->Iterations(7);
BENCHMARK(connectLeftMeasuring)->Name("connect/left_measuring")->UseManualTime()->Iterations(7);

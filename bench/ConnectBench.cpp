// Connecting to a sensor that sends at its line's real speed, beside the
// least time the connection sequence allows: the waits that it requires,
// listed here from the protocol (not from the library's code), and the line
// time of the bytes of its answered exchanges. Both connect calls, both
// protocols, the sensor at each of the three rates: twelve rows. The
// sequences spend their time waiting, so they run side by side, each on a
// sensor and a thread of its own.
#include "Figure.h"
#include "Paired.h"
#include "QuietConsole.h"

#include "SimSensor.h"
#include "scip.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kRates[] = {19200, 57600, 115200};
constexpr double kTarget = 1.05;
// Below this the sequence skipped a wait that it requires.
constexpr double kFloor = 0.97;
// Each sequence repeats while it has had less than this, at least once.
constexpr double kSecondsPerRow = 8;

// The waits. Emptying the line: a line feed, 100 ms, then reads until half
// a second of silence. A probe that gets no answer (wrong rate or wrong
// protocol): its read of the echo or status meets silence, or its drain of
// a wrong one does; then reading its reply to the end meets silence again.
constexpr double kEmptyLine = 0.1 + 0.5;
constexpr double kUnanswered = 0.5 + 0.5;

enum class Call {
    connect,
    connect2
};

// The waits that connecting requires, in the order of the sequence: the
// line emptied when the port opens; then at each rate in turn, for the
// two-protocol call a SCIP1 probe first (line emptied, then answered or not),
// and for both a SCIP2 probe (line emptied, answered or not, and the line
// emptied again after a probe that failed). It ends at the first answer, or
// after the third rate without a handle.
double requiredWaitSeconds(Call call, int protocol, int sensorRate) {
    double waits = kEmptyLine;
    for (int rate : kRates) {
        const bool answersHere = rate == sensorRate;
        if (call == Call::connect2) {
            waits += kEmptyLine;
            if (answersHere && protocol == 1) return waits;
            waits += kUnanswered;
        }
        waits += kEmptyLine;
        if (answersHere && protocol == 2) return waits;
        waits += kUnanswered + kEmptyLine;
    }
    return waits;
}

bool connects(Call call, int protocol) { return call == Call::connect2 || protocol == 2; }

// The sensor counts a write once it has returned, which may be just after
// the host has read its bytes; this lets the count settle.
void settle() { std::this_thread::sleep_for(std::chrono::milliseconds(20)); }

// Bytes of the lines the sensor took in, without the empty lines that empty
// it (those go out during the 100 ms that follow them).
unsigned long long commandBytes(const sim::Sensor &sensor) {
    unsigned long long bytes = 0;
    for (const std::string &line : sensor.received())
        if (line != "\n") bytes += line.size();
    return bytes;
}

struct Scenario {
    Call call;
    int protocol;
    int rate;
    bench::Figure figure;
    std::string error;
};

std::string rowName(const Scenario &s) {
    return std::string("connect/") + (s.call == Call::connect ? "scipConnect" : "scipConnect2") + "_SCIP" +
           std::to_string(s.protocol) + "_" + std::to_string(s.rate) + "bps";
}

void runScenario(Scenario &s) {
    sim::Config config;
    config.protocol = s.protocol;
    config.bitrate = s.rate;
    config.pace = true;
    sim::Sensor sensor(config);
    sensor.start();
    const double waits = requiredWaitSeconds(s.call, s.protocol, s.rate);
    double subject = 0, limit = 0;
    int runs = 0;
    while (runs == 0 || subject < kSecondsPerRow) {
        const unsigned long long sentBefore = sensor.bytesSent(), tookBefore = commandBytes(sensor);
        tPort *port = nullptr;
        const double took = bench::timed([&] {
            port = s.call == Call::connect ? scipConnect(sensor.path().c_str()) : scipConnect2(sensor.path().c_str());
        });
        if ((port != nullptr) != connects(s.call, s.protocol)) {
            s.error = port == nullptr ? "could not connect" : "connected to a sensor of the other protocol";
            if (port != nullptr) closePort(port);
            return;
        }
        settle();
        const unsigned long long bytes = sensor.bytesSent() - sentBefore + commandBytes(sensor) - tookBefore;
        subject += took;
        limit += waits + static_cast<double>(bytes) * 10.0 / s.rate;
        ++runs;
        // Closing empties the line once more, outside the timed stretch.
        if (port != nullptr) closePort(port);
    }
    s.figure.name = rowName(s);
    s.figure.subject = subject / runs;
    s.figure.limit = limit / runs;
    s.figure.target = kTarget;
    s.figure.floor = kFloor;
    char notes[64];
    snprintf(notes, sizeof notes, "waits %.1f s, %d run%s", waits, runs, runs == 1 ? "" : "s");
    s.figure.notes = notes;
}

void connectRows(benchmark::State &state) {
    bench::QuietConsole quiet;
    std::vector<Scenario> scenarios;
    for (Call call : {Call::connect, Call::connect2})
        for (int protocol : {2, 1})
            for (int rate : kRates) scenarios.push_back({call, protocol, rate, {}, {}});
    for (auto _ : state) {
        std::vector<std::thread> threads;
        for (Scenario &s : scenarios) threads.emplace_back([&s] { runScenario(s); });
        for (std::thread &t : threads) t.join();
    }
    for (const Scenario &s : scenarios) {
        if (!s.error.empty()) {
            state.SkipWithError((rowName(s) + ": " + s.error).c_str());
            return;
        }
    }
    for (const Scenario &s : scenarios) bench::reportFigure(s.figure);
}

}  // namespace

BENCHMARK(connectRows)->Name("connect/all_sequences")->Iterations(1);

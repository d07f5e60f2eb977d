// Soak and leak check against the simulated sensor: many scans through
// continuous measurement, then many open/connect/close cycles, with the
// process's resident memory and open descriptors at the start and the end.
//
// The simulator serves from a child process: it keeps the last 1000 scans
// it sends, which would otherwise count as this process's growth.
//
// Usage: rangefinder-soak [--scans N] [--cycles N] [--stream N]
//   --scans N    scans to take through continuous measurement (10000)
//   --cycles N   scipConnect/closePort cycles (1000; about 1.5 s each)
//   --stream N   scans to read from one stream (100000; 0 skips it)
// Both are counted from after one warm-up round of each, so that what the
// first call allocates once (stdio buffers and the like) is not taken for
// growth. Exits 1 if a call failed or descriptors or memory grew.
#include "ChildProcess.h"
#include "OpenDescriptors.h"
#include "QuietConsole.h"
#include "SimSensor.h"
#include "scip.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <csignal>
#include <pthread.h>
#include <string>
#include <unistd.h>

namespace {

constexpr int kFirst = 0, kLast = 768;
constexpr int kScansPerMeasurement = 99;  // the most one command asks for
// Resident memory may move by a few pages as the heap settles.
constexpr long kRssToleranceKiB = 1024;
// Generous: only there to catch a hang.
constexpr std::chrono::seconds kSensorStartWait{20};
constexpr std::chrono::seconds kSensorStopWait{20};

struct Usage {
    long rssKiB;
    int fds;
};

Usage usageNow() {
    Usage usage{-1, 0};
    if (FILE *statm = fopen("/proc/self/statm", "r")) {
        long size = 0, resident = 0;
        if (fscanf(statm, "%ld %ld", &size, &resident) == 2) usage.rssKiB = resident * (sysconf(_SC_PAGESIZE) / 1024);
        fclose(statm);
    }
    usage.fds = testsupport::openDescriptors();
    return usage;
}

// Takes `scans` scans in measurements of at most 99; the number taken.
long measureScans(tPort *port, long scans) {
    long taken = 0;
    while (taken < scans) {
        int batch = static_cast<int>(scans - taken < kScansPerMeasurement ? scans - taken : kScansPerMeasurement);
        int count = 0;
        int **got = scip2MeasureScan(port, kFirst, kLast, 1, 0, batch, ENC_3CHAR, &count);
        if (got == nullptr) break;
        scip2FreeScan(got, batch);
        taken += batch;
    }
    return taken;
}

// Reads `scans` scans from one stream; the number read. The stream is
// started and stopped outside, so that only the reading is measured.
long streamScans(scipStream *stream, long scans) {
    long taken = 0;
    scipScan scan;
    while (taken < scans && scipStreamRead(stream, &scan) == SCIP_STREAM_SCAN) ++taken;
    return taken;
}

// Connects and closes `cycles` times; the number that connected.
long connectCycles(const char *path, long cycles) {
    long done = 0;
    for (long i = 0; i < cycles; ++i) {
        tPort *port = scipConnect(path);
        if (port == nullptr) break;
        closePort(port);
        ++done;
    }
    return done;
}

// A simulated sensor served by a child process until it is sent SIGTERM.
// It writes the device path on its standard output.
int serveSensor() {
    // Blocked before the sensor's threads start, so that all of them leave
    // the signal to the wait below.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    sim::Sensor sensor;
    sensor.start();
    std::string line = sensor.path() + "\n";
    if (write(STDOUT_FILENO, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return 1;
    int signal = 0;
    sigwait(&stop, &signal);
    sensor.stop();
    return 0;
}

long argValue(int argc, char **argv, const char *name, long fallback) {
    for (int i = 1; i + 1 < argc; ++i)
        if (strcmp(argv[i], name) == 0) return atol(argv[i + 1]);
    return fallback;
}

void printUsage(const char *what, const Usage &start, const Usage &end) {
    printf("%-28s resident %6ld KiB -> %6ld KiB, descriptors %3d -> %3d\n", what, start.rssKiB, end.rssKiB, start.fds,
           end.fds);
}

bool grew(const Usage &start, const Usage &end) {
    return end.fds > start.fds || end.rssKiB - start.rssKiB > kRssToleranceKiB;
}

}  // namespace

int main(int argc, char **argv) {
    const long scans = argValue(argc, argv, "--scans", 10000);
    const long cycles = argValue(argc, argv, "--cycles", 1000);
    const long streamed = argValue(argc, argv, "--stream", 100000);
    testsupport::ChildProcess sensor(serveSensor, testsupport::linesOnOutput());
    const std::string sensorPath = sensor.readLine(kSensorStartWait).value_or("");
    if (sensorPath.empty()) {
        fprintf(stderr, "could not start the simulated sensor\n");
        return 1;
    }
    const char *path = sensorPath.c_str();

    long scansTaken = 0, cyclesDone = 0, streamTaken = 0;
    Usage scanStart{}, scanEnd{}, cycleStart{}, cycleEnd{}, streamStart{}, streamEnd{};
    bool warmedUp = true;
    {
        bench::QuietConsole quiet;
        tPort *port = openPort(path, 19200);
        if (port != nullptr) {
            port->version = 2;
            warmedUp = measureScans(port, 1) == 1;
            scanStart = usageNow();
            scansTaken = measureScans(port, scans);
            scanEnd = usageNow();
            if (streamed > 0) {
                scipStream *stream = scipStreamStart(port, kFirst, kLast, 1, 0, ENC_3CHAR);
                warmedUp = warmedUp && stream != nullptr && streamScans(stream, 1) == 1;
                streamStart = usageNow();
                if (stream != nullptr) streamTaken = streamScans(stream, streamed);
                streamEnd = usageNow();
                warmedUp = stream != nullptr && scipStreamStop(stream) == 0 && warmedUp;
            }
            closePort(port);
        } else {
            warmedUp = false;
        }
        warmedUp = warmedUp && connectCycles(path, 1) == 1;
        cycleStart = usageNow();
        cyclesDone = connectCycles(path, cycles);
        cycleEnd = usageNow();
    }
    printf("scans through continuous measurement: %ld of %ld\n", scansTaken, scans);
    printUsage("  scans", scanStart, scanEnd);
    if (streamed > 0) {
        printf("scans read from one stream: %ld of %ld\n", streamTaken, streamed);
        printUsage("  stream", streamStart, streamEnd);
    }
    printf("open/connect/close cycles: %ld of %ld\n", cyclesDone, cycles);
    printUsage("  cycles", cycleStart, cycleEnd);

    const bool ok = warmedUp && scansTaken == scans && cyclesDone == cycles && streamTaken == streamed &&
                    !grew(scanStart, scanEnd) && !grew(cycleStart, cycleEnd) && !grew(streamStart, streamEnd);
    sensor.signal(SIGTERM);
    const testsupport::ExitStatus sensorEnd = sensor.finish(kSensorStopWait);
    if (sensorEnd.code != 0) fprintf(stderr, "the simulated sensor ended with %s\n", describe(sensorEnd).c_str());
    printf("%s\n", ok ? "soak passed: nothing grew" : "soak FAILED: a call failed or memory or descriptors grew");
    return ok ? 0 : 1;
}

// Recording scans as MCAP: the processor time the recording takes per scan
// (both messages formatted, chunks compressed and checked, the stream's
// writes) beside writing the very bytes it produced with one write(2) a
// scan, into the same file system.
#include "Paired.h"

#include "SimSensor.h"

#include <McapRecording.h>

#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kFirstStep = 44, kLastStep = 725;
// Scans per timed stretch: ten seconds of a real sensor, ten chunks.
constexpr int kScansPerIteration = 100;
// Two JSON texts a scan, a zstd pass and two CRC passes over them, against
// a copy of the compressed bytes into the page cache: 24.5 to 25.0 times in
// five runs on a shared 15-core machine; the target leaves room for
// machines whose write(2) is cheaper against their arithmetic.
constexpr double kTarget = 40.0;

std::vector<cli::Scan> sceneScans() {
    std::vector<cli::Scan> scans(kScansPerIteration);
    const std::vector<int> ranges = sim::Sensor::sceneRanges(kFirstStep, kLastStep, 1, 3);
    for (int k = 0; k < kScansPerIteration; ++k) {
        cli::Scan &s = scans[k];
        s.index = k;
        s.first = kFirstStep;
        s.last = kLastStep;
        s.sequence = static_cast<unsigned long long>(k);
        s.sensorTime = 100ull * k;
        s.hostTime = 1.7e9 + 0.1 * k;
        s.arrivalTime = s.hostTime + 0.004;
        s.ranges = ranges;
        // A little change from scan to scan, as a real scene has.
        for (size_t i = static_cast<size_t>(k) % 7; i < s.ranges.size(); i += 7) s.ranges[i] += k % 5;
    }
    return scans;
}

void mcapWrite(benchmark::State &state) {
    const std::vector<cli::Scan> scans = sceneScans();
    char recordingPath[] = "/tmp/rf-bench-mcap-XXXXXX";
    char plainPath[] = "/tmp/rf-bench-plain-XXXXXX";
    const int recordingFd = mkstemp(recordingPath);
    const int plainFd = mkstemp(plainPath);
    if (recordingFd < 0 || plainFd < 0) {
        state.SkipWithError("no temporary files");
        return;
    }
    FILE *recording = fdopen(recordingFd, "w+");
    std::vector<double> subject, limit;
    std::string bytes;
    for (auto _ : state) {
        rewind(recording);
        if (ftruncate(recordingFd, 0) != 0 || ftruncate(plainFd, 0) != 0 || lseek(plainFd, 0, SEEK_SET) != 0) {
            state.SkipWithError("cannot empty the files");
            break;
        }
        subject.push_back(bench::cpuTimed([&] {
            cli::McapScanWriter writer(recording, mcap::WriterOptions());
            for (const cli::Scan &scan : scans) {
                writer.write(scan);
                fflush(recording);  // as the program's writer flushes each scan
            }
            writer.finish();
        }));
        if (ferror(recording)) {
            state.SkipWithError("the recording failed");
            break;
        }
        bytes.resize(static_cast<size_t>(ftell(recording)));
        if (pread(recordingFd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
            state.SkipWithError("cannot read the recording back");
            break;
        }
        const size_t share = bytes.size() / kScansPerIteration;
        bool written = true;
        limit.push_back(bench::cpuTimed([&] {
            for (size_t at = 0; at < bytes.size(); at += share) {
                const size_t n = std::min(share, bytes.size() - at);
                written = written && write(plainFd, bytes.data() + at, n) == static_cast<ssize_t>(n);
            }
        }));
        if (!written) {
            state.SkipWithError("write(2) failed");
            break;
        }
        state.SetIterationTime(subject.back());
    }
    state.counters["file_bytes_per_scan"] = static_cast<double>(bytes.size()) / kScansPerIteration;
    bench::reportMedianPair(state, subject, limit, kScansPerIteration, kTarget);
    fclose(recording);
    close(plainFd);
    unlink(recordingPath);
    unlink(plainPath);
}

}  // namespace

BENCHMARK(mcapWrite)->Name("mcap/write_cpu_per_scan")->UseManualTime()->Iterations(40);

/*
 * Turns the options into a ScanRequest and runs one stream from start to stop. streamScans reads a
 * block at a time, has scanOf turn it into a Scan and passes that to the sink, until a limit, a
 * signal, the sink or the sensor ends the run. A RunningStream owns the stream handle, so the
 * stream is stopped on each way out, exceptions included.
 */
#include "ScanAcquire.h"

#include "Console.h"
#include "Errors.h"

#include <ctime>
#include <string>

namespace cli {

namespace {

double monotonicNow() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

EncType_t encoding(int chars) { return chars == 2 ? ENC_2CHAR : ENC_3CHAR; }

// The stream runs for as long as one lives; stop() ends it early.
class RunningStream {
public:
    RunningStream(tPort *port, const ScanRequest &request)
        : stream_(scipStreamStart(port, request.first, request.last, request.group, 0, encoding(request.chars))) {
        // The destructor does not run when the constructor throws, and with a null handle there is
        // nothing to stop.
        if (stream_ == nullptr) throw SensorError("the sensor did not start measuring (see its report above)");
    }
    ~RunningStream() { stop(); }
    RunningStream(const RunningStream &) = delete;
    RunningStream &operator=(const RunningStream &) = delete;

    scipStream *get() const { return stream_; }
    void stop() {
        if (stream_ == nullptr) return;
        int result = scipStreamStop(stream_);
        // Cleared so that the destructor, which follows an explicit stop(), does not stop the same
        // handle twice.
        stream_ = nullptr;
        if (result != 0) note("the sensor did not confirm that its laser is off (result %d)", result);
    }

private:
    scipStream *stream_;
};

Scan scanOf(const SensorLink &link, const ScanRequest &request, const scipScan &s, int index) {
    Scan scan;
    scan.index = index;
    scan.protocol = link.version();
    scan.first = request.first;
    scan.last = request.last;
    scan.group = request.group;
    scan.chars = link.version() == 1 ? 2 : request.chars;
    scan.sequence = s.sequence;
    scan.sensorTime = s.sensorTime;
    scan.hostTime = s.hostTime;
    scan.arrivalTime = s.arrivalRealtime;
    scan.ranges.assign(s.values, s.values + s.count);
    return scan;
}

}  // namespace

// With --duration 5 and no --count the count becomes 0 and time alone ends the run; with both
// given, the first limit reached does. --first may equal --last, which asks for a single step.
ScanRequest scanRequestFrom(const Args &args, int defaultCount) {
    ScanRequest request;
    request.first = args.number("first", request.first, 0, 1023);
    request.last = args.number("last", request.last, 0, 1023);
    if (request.last < request.first) throw UsageError("--last lies before --first");
    request.group = args.number("group", request.group, 1, 99);
    request.chars = args.number("chars", request.chars, 2, 3);
    // Above 0: a duration of 0 would end before the first scan.
    request.durationSeconds = args.decimal("duration", 0, 1e-3, 1e7);
    // A duration alone streams for that long.
    request.count = args.number("count", request.durationSeconds > 0 ? 0 : defaultCount, 0, 999999);
    return request;
}

RunSummary streamScans(SensorLink &link, const ScanRequest &request, const StopSignals &signals, const ScanSink &sink) {
    if (link.version() == 1 && request.chars != 2)
        note("the sensor speaks SCIP1, which sends 2 characters a value (ranges up to 4095 mm)");
    RunSummary summary;
    // A signal that came before the start ends the run without the laser going on.
    if ((summary.signal = signals.caught()) != 0) {
        summary.end = RunEnd::Signal;
        return summary;
    }
    RunningStream stream(link.port(), request);
    // Here 0 means no time limit. The monotonic clock keeps the run's length right when the system
    // time is set meanwhile.
    const double endAt = request.durationSeconds > 0 ? monotonicNow() + request.durationSeconds : 0;
    for (;;) {
        // The limits are looked at between reads only, so a run can outlast its duration by the
        // read in progress. A signal is checked first and wins over a count reached at the same
        // moment.
        if ((summary.signal = signals.caught()) != 0) {
            summary.end = RunEnd::Signal;
            break;
        }
        if (request.count > 0 && summary.scans >= request.count) {
            summary.end = RunEnd::Count;
            break;
        }
        if (endAt > 0 && monotonicNow() >= endAt) {
            summary.end = RunEnd::Duration;
            break;
        }
        scipScan s;
        int result = scipStreamRead(stream.get(), &s);
        if (result == SCIP_STREAM_LOST) {
            // A lost scan does not count towards the limit: for a count of 10 with 2 lost, the
            // loop reads 12 blocks. It goes back through the checks above, so a run that only
            // loses scans can still end.
            ++summary.lost;
            note("scan %llu lost: %s", static_cast<unsigned long long>(s.sequence), scipStreamLostReason(stream.get()));
            continue;
        }
        if (result == SCIP_STREAM_ENDED) {
            // The reason is copied before stop(), because it is read through the handle that
            // stop() gives up.
            const std::string reason = scipStreamLostReason(stream.get());
            stream.stop();
            throw SensorError("the stream ended after " + std::to_string(summary.scans) + " scans (" +
                              std::to_string(summary.lost) + " lost): " + reason);
        }
        // The index starts at 0 and has no gaps for lost scans. A scan the sink declines is not
        // counted, so summary.scans is then that scan's index.
        if (!sink(scanOf(link, request, s, static_cast<int>(summary.scans)))) {
            summary.end = RunEnd::ReaderGone;
            break;
        }
        ++summary.scans;
    }
    stream.stop();
    return summary;
}

}  // namespace cli

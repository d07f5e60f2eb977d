/*
 * Runs the library's scan stream and passes its scans on one at a time. streamScans() owns a
 * ScanStream on its stack, so the laser is turned off on every way out, exceptions included.
 * Before each read it checks for a signal, the count and the deadline, then next() copies the
 * block into a Scan that is reused from one round to the next.
 */
#include "ScanAcquire.h"

#include "Notes.h"
#include "Errors.h"
#include "MonotonicClock.h"

#include <string>

namespace cli {

// SCIP1 is recorded as 2 characters whatever the request says, so chars_ matches what is on the
// line.
ScanStream::ScanStream(const SensorLink &link, const ScanRequest &request)
    : stream_((request.timeSync ? scipStreamStartSynced : scipStreamStart)(
          link.port(), request.first, request.last, request.group, request.interval,
          request.chars == 2 ? ENC_2CHAR : ENC_3CHAR)),
      device_(link.device()),
      protocol_(link.version()),
      chars_(link.version() == 1 ? 2 : request.chars) {
    // The destructor does not run when a constructor throws, but with no stream there is nothing
    // to stop.
    if (stream_ == nullptr) throw SensorError("the sensor did not start measuring (see its report above)");
}

ScanStream::~ScanStream() {
    if (!stop()) note("the sensor did not confirm that its laser is off");
}

ScanStream::Result ScanStream::next(Scan &scan) {
    scipScan s;
    const int result = scipStreamRead(stream_, &s);
    // Set before the result is looked at, so that a lost scan can be named by its number.
    scan.sequence = s.sequence;
    if (result != SCIP_STREAM_SCAN) {
        reason_ = scipStreamLostReason(stream_);
        if (result == SCIP_STREAM_ENDED) return Result::Ended;
        ++lost_;
        return Result::Lost;
    }
    // Only whole scans advance the index: a lost block leaves a gap in sequence but none in index.
    scan.index = scans_++;
    scan.device = device_;
    scan.protocol = protocol_;
    scan.first = s.first;
    scan.last = s.last;
    scan.group = s.group;
    scan.chars = chars_;
    scan.sensorTime = s.sensorTime;
    scan.hostTime = s.hostTime;
    scan.arrivalTime = s.arrivalRealtime;
    scan.arrivalMonotonic = s.arrivalMonotonic;
    scan.ranges.assign(s.values, s.values + s.count);
    return Result::Scan;
}

bool ScanStream::stop() {
    if (stream_ == nullptr) return true;
    const int result = scipStreamStop(stream_);
    // Makes a second call, such as the destructor's after an explicit stop(), do nothing and
    // return true.
    stream_ = nullptr;
    return result == 0;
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
    ScanStream stream(link, request);
    Scan scan;
    // Taken after the stream has started, so start-up time does not use up the duration.
    const double endAt = request.durationSeconds > 0 ? monotonicSeconds() + request.durationSeconds : 0;
    for (;;) {
        if ((summary.signal = signals.caught()) != 0) {
            summary.end = RunEnd::Signal;
            break;
        }
        // Lost blocks do not count: a request for 10 scans with 2 lost reads 12 blocks.
        if (request.count > 0 && summary.scans >= request.count) {
            summary.end = RunEnd::Count;
            break;
        }
        if (endAt > 0 && monotonicSeconds() >= endAt) {
            summary.end = RunEnd::Duration;
            break;
        }
        const ScanStream::Result result = stream.next(scan);
        if (result == ScanStream::Result::Lost) {
            ++summary.lost;
            note("scan %llu lost: %s", scan.sequence, stream.reason().c_str());
            // Goes back through the checks above, so a run of lost blocks can still be ended by a
            // signal or the deadline.
            continue;
        }
        if (result == ScanStream::Result::Ended) {
            // Leaving stops the stream, as every other way out does.
            throw SensorError("the stream ended after " + std::to_string(summary.scans) + " scans (" +
                              std::to_string(summary.lost) + " lost): " + stream.reason());
        }
        // A scan the sink declines is not counted in the summary.
        if (!sink(scan)) {
            summary.end = RunEnd::ReaderGone;
            break;
        }
        ++summary.scans;
    }
    return summary;
}

}  // namespace cli

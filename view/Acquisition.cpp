/*
 * Wraps one library stream and sorts each read into a scan, a lost block or the end. A non-null
 * stream_ means the stream is running: the constructor throws rather than leave it null, and
 * stop() clears it. next() does not check it, so it must not be called after stop().
 */
#include "Acquisition.h"

#include <Errors.h>

namespace view {

Acquisition::Acquisition(tPort *port, const cli::ScanRequest &request) {
    stream_ = scipStreamStart(port, request.first, request.last, request.group, 0,
                              request.chars == 2 ? ENC_2CHAR : ENC_3CHAR);
    if (stream_ == nullptr) throw cli::SensorError("the sensor did not start measuring");
}

Acquisition::~Acquisition() { stop(); }

Acquisition::Result Acquisition::next(Frame &frame) {
    scipScan scan;
    const int result = scipStreamRead(stream_, &scan);
    // Copied before the result is examined, so that a lost block's frame carries its number too.
    frame.sequence = scan.sequence;
    if (result == SCIP_STREAM_ENDED) {
        reason_ = scipStreamLostReason(stream_);
        return Result::Ended;
    }
    if (result == SCIP_STREAM_LOST) {
        reason_ = scipStreamLostReason(stream_);
        frame.values.clear();
        // Counted before it is stored, so the frame includes its own loss.
        frame.lost = ++lost_;
        return Result::Lost;
    }
    frame.values.assign(scan.values, scan.values + scan.count);
    frame.first = scan.first;
    frame.last = scan.last;
    frame.group = scan.group;
    frame.sensorTime = scan.sensorTime;
    frame.arrivalMonotonic = scan.arrivalMonotonic;
    frame.arrivalRealtime = scan.arrivalRealtime;
    frame.hostTime = scan.hostTime;
    frame.lost = lost_;
    return Result::Scan;
}

bool Acquisition::stop() {
    if (stream_ == nullptr) return true;
    const int result = scipStreamStop(stream_);
    stream_ = nullptr;
    return result == 0;
}

}  // namespace view

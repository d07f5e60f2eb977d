// Emptying the line: what skipReceiveBuf() and flushSensorBuf() do, with
// the handle's state when there is a handle; and its two parts that the
// quick probe uses alone, telling measurement blocks and stopping them (not
// installed).
#ifndef RANGEFINDER_SCIP_DRAIN_H
#define RANGEFINDER_SCIP_DRAIN_H

#include "scip.h"
#include "scipIo.h"
#include "scipWire.h"

#include <cstdio>

namespace scip {

enum class DrainResult {
    silent,    // the line fell silent
    stopped,   // the sensor was streaming, was sent "QT" and then fell silent
    endless,   // the line did not fall silent even after "QT"
    unending,  // the line did not fall silent, and no "QT" was sent
};

// Discards the system's queues, then reads and shows lines until half a
// second of silence. A sensor that keeps sending (measurement blocks, or
// talk for longer than any finite reply takes at the line's bit rate) is
// drained once more, each drain bounded by the longest finite reply at the
// line's bit rate. Before that second drain it is sent "QT" where that is a
// command it knows: on a SCIP2 handle whenever it keeps sending; on a handle
// of version 0, or with no handle (null), only when the line shows SCIP2
// measurement blocks; never on a SCIP1 handle, whose state stays as it is.
// A handle that was sent "QT" becomes STATE_LASER_OFF.
DrainResult drainLine(FILE *stream, tPort *port);

// A line feed, 100 ms, then drainLine().
DrainResult flushLine(FILE *stream, tPort *port);

// Recognises the header of a measurement block in the lines read one after
// another: its echo ("MD" or "MS" and 13 digits), then the status "99b".
class MeasureBlockWatch {
public:
    // True when this line completes a header.
    bool completes(const char *line);

private:
    bool afterEcho_ = false;
};

// Sends "QT"; true when it went out, and *state, when given, is then
// STATE_LASER_OFF.
bool sendStop(FILE *stream, int *state, const Deadline &deadline);

}  // namespace scip

#endif

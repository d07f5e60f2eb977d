// Emptying the line: what skipReceiveBuf() and flushSensorBuf() do, with
// the handle's state when there is a handle (not installed).
#ifndef RANGEFINDER_SCIP_DRAIN_H
#define RANGEFINDER_SCIP_DRAIN_H

#include <cstdio>

namespace scip {

enum class DrainResult {
    silent,   // the line fell silent
    stopped,  // the sensor was streaming, was sent "QT" and then fell silent
    endless,  // the line did not fall silent even after "QT"
};

// Discards the system's queues, then reads and shows lines until half a
// second of silence. A sensor that is streaming (it sends measurement
// blocks, or talks for longer than any finite reply takes at the line's
// bit rate) is sent "QT", and *state, when given, becomes STATE_LASER_OFF;
// then the line is drained once more. Each of the two drains is bounded by
// the longest finite reply at the line's bit rate (with the margin of every
// reply deadline).
DrainResult drainLine(FILE *stream, int *state);

// A line feed, 100 ms, then drainLine().
DrainResult flushLine(FILE *stream, int *state);

}  // namespace scip

#endif

#include "scipDrain.h"
#include "scip.h"
#include "scipConsole.h"
#include "scipIo.h"
#include "scipWire.h"

#include <cstring>
#include <termios.h>
#include <unistd.h>

namespace scip {

namespace {

enum class Pass {
    silent,
    streaming,
    timedOut
};

// Reads and shows lines until a read meets half a second of silence, the
// deadline has passed, or (when watched for) a measurement block's header
// has gone by.
Pass drainPass(FILE *stream, const Deadline &deadline, bool watchForBlocks) {
    char line[kLineBufSize];
    MeasureBlockWatch blocks;
    while (readLine(stream, line, deadline)) {
        if (!isEndLine(line)) progress("skipping receive buffer : %s\n", line);
        if (watchForBlocks && blocks.completes(line)) return Pass::streaming;
    }
    return deadline.passed() ? Pass::timedOut : Pass::silent;
}

// Whether a drain that met a sensor that keeps sending asks it to stop: "QT"
// is a SCIP2 command, sent where the handle speaks SCIP2, or where the
// protocol is not known and the line shows SCIP2 measurement blocks.
bool stopsTheSensor(const tPort *port, Pass pass) {
    const int version = port != nullptr ? port->version : 0;
    if (version == 1) return false;
    return version == 2 || pass == Pass::streaming;
}

}  // namespace

bool MeasureBlockWatch::completes(const char *line) {
    const bool header = afterEcho_ && isMeasureBlockStatus(line);
    afterEcho_ = isMeasureEcho(line);
    return header;
}

bool sendStop(FILE *stream, int *state, const Deadline &deadline) {
    if (!writeAll(stream, kStopMeasurement, sizeof kStopMeasurement - 1, deadline)) return false;
    if (state != nullptr) *state = STATE_LASER_OFF;
    return true;
}

DrainResult drainLine(FILE *stream, tPort *port) {
    tcflush(fileno(stream), TCIOFLUSH);
    const Deadline first = Deadline::forReply(stream, kDrainBound, "the drain");
    const Pass pass = drainPass(stream, first, true);
    if (pass == Pass::silent) return DrainResult::silent;
    const bool stop = stopsTheSensor(port, pass);
    if (!stop) {
        failure(SCIP_FAILURE_ENDLESS, SCIP_DRAIN_AGAIN_LINE);
    } else if (pass == Pass::streaming) {
        failure(SCIP_FAILURE_ENDLESS, SCIP_DRAIN_BLOCKS_LINE);
    } else {
        failure(SCIP_FAILURE_ENDLESS, SCIP_DRAIN_TIMED_OUT_LINE, first.budgetSeconds());
    }
    const Deadline second = Deadline::forReply(stream, kDrainBound, "the drain");
    if (stop) sendStop(stream, port != nullptr ? &port->state : nullptr, second);
    // The block under way may still come while the sensor stops.
    if (drainPass(stream, second, false) == Pass::silent) return stop ? DrainResult::stopped : DrainResult::silent;
    failure(SCIP_FAILURE_ENDLESS, SCIP_DRAIN_GIVE_UP_LINE, second.budgetSeconds());
    return stop ? DrainResult::endless : DrainResult::unending;
}

DrainResult flushLine(FILE *stream, tPort *port) {
    writeAll(stream, kEndLine, 1);
    usleep(100000);
    return drainLine(stream, port);
}

}  // namespace scip

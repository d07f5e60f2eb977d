#include "scipDrain.h"
#include "scip.h"
#include "scipConsole.h"
#include "scipIo.h"
#include "scipReplySize.h"

#include <cctype>
#include <cstring>
#include <termios.h>
#include <unistd.h>

namespace scip {

namespace {

// The status line of every measurement block.
const char kMeasureBlockStatus[] = "99b\n";

// The echo line that opens a measurement block: "MD" or "MS", then the
// steps, grouping, interval and scans fields, 13 digits in all.
bool isMeasureEcho(const char *line) {
    if (line[0] != 'M' || (line[1] != 'D' && line[1] != 'S')) return false;
    for (size_t i = 2; i < kMeasureEchoBytes - 1; ++i)
        if (!isdigit(static_cast<unsigned char>(line[i]))) return false;
    return line[kMeasureEchoBytes - 1] == '\n' && line[kMeasureEchoBytes] == '\0';
}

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

}  // namespace

bool MeasureBlockWatch::completes(const char *line) {
    const bool header = afterEcho_ && strcmp(line, kMeasureBlockStatus) == 0;
    afterEcho_ = isMeasureEcho(line);
    return header;
}

bool sendStop(FILE *stream, int *state, const Deadline &deadline) {
    if (!writeAll(stream, kStopMeasurement, sizeof kStopMeasurement - 1, deadline)) return false;
    if (state != nullptr) *state = STATE_LASER_OFF;
    return true;
}

DrainResult drainLine(FILE *stream, int *state) {
    tcflush(fileno(stream), TCIOFLUSH);
    const Deadline first = Deadline::forReply(stream, kLongestFiniteReplyBytes, "the drain");
    const Pass pass = drainPass(stream, first, true);
    if (pass == Pass::silent) return DrainResult::silent;
    if (pass == Pass::streaming) {
        failure("skipReceiveBuf: the sensor is streaming measurement blocks; asking it to stop measuring\n");
    } else {
        failure("skipReceiveBuf: the sensor did not fall silent within %.1f s; asking it to stop measuring\n",
                first.budgetSeconds());
    }
    const Deadline second = Deadline::forReply(stream, kLongestFiniteReplyBytes, "the drain");
    sendStop(stream, state, second);
    // The block under way may still come while the sensor stops.
    if (drainPass(stream, second, false) == Pass::silent) return DrainResult::stopped;
    failure("skipReceiveBuf: the sensor did not fall silent within %.1f s; giving up\n", second.budgetSeconds());
    return DrainResult::endless;
}

DrainResult flushLine(FILE *stream, int *state) {
    writeAll(stream, LF_STRING, 1);
    usleep(100000);
    return drainLine(stream, state);
}

}  // namespace scip

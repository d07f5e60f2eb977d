// Copying a sensor report to the console.
#include "scipCommand.h"
#include "scipConsole.h"
#include "scipIo.h"
#include "scipWire.h"

#include <cstdio>
#include <cstring>

namespace scip {

int showReport(tPort *port, const char *heading, const char *cmd, int version) {
    progressText(heading);
    const Deadline deadline = replyDeadline(port, cmd, commandReply(strlen(cmd)) + kLongestReport);
    int result = exchange(port, cmd, version, deadline);
    if (result != 0) return result;
    char piece[kLineBufSize];
    // Pieces of a line longer than a read are written one after the other,
    // so such a line reaches the console whole.
    while (readLine(port->stream, piece, deadline)) {
        if (isEndLine(piece)) {
            progressText(kEndLine);
            return 0;
        }
        progressText(piece);
    }
    // A pause ends the report as it stands; a report that outlasts the
    // longest one is drained.
    lineMissing(port, deadline, SCIP_FAILURE_LINE_LOST, nullptr, false);
    return -1;
}

}  // namespace scip

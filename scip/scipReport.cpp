#include "scipReport.h"
#include "scipConsole.h"
#include "scipIo.h"

#include <cstdio>

namespace scip {

int showReport(tPort *port, const char *heading, const char *cmd, int version) {
    scip::progressText(heading);
    int result = scipSendCmd(port, cmd, version);
    if (result != 0) return result;
    char piece[kLineBufSize];
    // Pieces of a line longer than a read are written one after the other,
    // so such a line reaches the console whole.
    while (readLine(port->stream, piece)) {
        if (isEndLine(piece)) {
            scip::progressText(LF_STRING);
            return 0;
        }
        scip::progressText(piece);
    }
    return -1;
}

}  // namespace scip

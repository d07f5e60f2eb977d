#include "scipReport.h"
#include "scipIo.h"

#include <cstdio>

namespace scip {

int showReport(tPort *port, const char *heading, const char *cmd, int version) {
    fputs(heading, stdout);
    int result = scipSendCmd(port, cmd, version);
    if (result != 0) return result;
    char piece[kLineBufSize];
    // Pieces of a line longer than a read are written one after the other,
    // so such a line reaches the console whole.
    while (readLine(port->stream, piece)) {
        if (isEndLine(piece)) {
            fputs(LF_STRING, stdout);
            return 0;
        }
        fputs(piece, stdout);
    }
    return -1;
}

}  // namespace scip

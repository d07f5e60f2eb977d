/*
 * Runs one command and its reply on the port and hands the scan back as an array from malloc.
 * Refusals come first, before any byte is sent. The exchange, the time stamp line where the
 * protocol has one, and the data block then follow in that order, sharing a single deadline, and
 * the first step that fails ends the call with null.
 */
#include "scipCommand.h"
#include "scipConsole.h"
#include "scipIo.h"
#include "scipReply.h"
#include "scipWire.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace scip {

bool readTimeStamp(tPort *port, const Deadline &deadline) {
    char timeStamp[kLineBufSize];
    if (!readLine(port->stream, timeStamp, deadline)) {
        lineMissing(port, deadline, SCIP_FAILURE_LINE_LOST, "NO TIME-STAMP\n", true);
        return false;
    }
    const size_t length = strlen(timeStamp);
    if (timeStampFits(TimeStampRule::checkFits, timeStamp, length)) return true;
    checkedLineFits(timeStamp, length);  // says why
    drainPort(port);
    return false;
}

int *takeSingleScan(tPort *port, const SingleScanProtocol &protocol, const char *cmd, const ScanArgs &args,
                    const BlockFormat &format, int *count) {
    if (port->state != STATE_LASER_ON) {
        failure(SCIP_FAILURE_REFUSED, "%s", protocol.laserOffMessage);
        return nullptr;
    }
    if (!scanArgsFit(args, protocol.limits)) return nullptr;
    const int values = scanValueCount(args);
    const Deadline deadline = replyDeadline(port, cmd, scanReply(strlen(cmd), values, format.width));
    if (exchange(port, cmd, protocol.version, deadline) != 0) return nullptr;
    if (protocol.timeStampLine && !readTimeStamp(port, deadline)) return nullptr;
    *count = values;
    // Room for every scan of up to 1365 values of three characters.
    char spare[4096];
    BlockText text = allocBlockText(format, values, spare, sizeof spare);
    int *scan = static_cast<int *>(malloc(static_cast<size_t>(values) * sizeof(int)));
    // The order of the tests matters: readDataBlock is reached only when both buffers exist.
    bool ok = text.text != nullptr && scan != nullptr && readDataBlock(port, format, text, scan, values, deadline);
    freeBlockText(text);
    if (ok) return scan;
    free(scan);
    // *count is already set here, so callers must go by the returned pointer.
    return nullptr;
}

}  // namespace scip

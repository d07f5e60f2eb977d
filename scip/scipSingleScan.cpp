#include "scipSingleScan.h"
#include "scipConsole.h"
#include "scipIo.h"

#include <cstdio>
#include <cstdlib>

namespace scip {

int *takeSingleScan(tPort *port, const SingleScanProtocol &protocol, const char *cmd, const ScanArgs &args,
                    const BlockFormat &format, int *count) {
    if (port->state != STATE_LASER_ON) {
        scip::failure("%s", protocol.laserOffMessage);
        return nullptr;
    }
    if (!scanArgsFit(args, protocol.limits)) return nullptr;
    if (scipSendCmd(port, cmd, protocol.version) != 0) return nullptr;
    if (protocol.timeStampLine) {
        char timeStamp[kLineBufSize];
        if (!readLine(port->stream, timeStamp)) {
            scip::failure("NO TIME-STAMP\n");
            return nullptr;
        }
    }
    int values = scanValueCount(args);
    *count = values;
    BlockText text = allocBlockText(format, values);
    int *scan = static_cast<int *>(malloc(static_cast<size_t>(values) * sizeof(int)));
    bool ok = text.text != nullptr && scan != nullptr && readDataBlock(port, format, text, scan, values);
    freeBlockText(text);
    if (ok) return scan;
    free(scan);
    return nullptr;
}

}  // namespace scip

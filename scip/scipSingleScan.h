// One scan, the same exchange in both protocols (not installed).
#ifndef RANGEFINDER_SCIP_SINGLE_SCAN_H
#define RANGEFINDER_SCIP_SINGLE_SCAN_H

#include "scip.h"
#include "scipDataBlock.h"
#include "scipScanArgs.h"

namespace scip {

// What differs between the protocols' single scans.
struct SingleScanProtocol {
    int version;
    const char *laserOffMessage;  // refusal outside STATE_LASER_ON
    ScanLimits limits;
    bool timeStampLine;  // a time stamp line precedes the data lines
};

// Reads a SCIP2 time stamp line within the deadline and checks its check
// character. False when it did not come ("NO TIME-STAMP", or the deadline's
// line) or does not fit; the line is drained then.
bool readTimeStamp(tPort *port, const Deadline &deadline);

// Refuses a handle not in STATE_LASER_ON and arguments that don't fit the
// line (nothing sent), sends the formatted command line, reads and checks
// the time stamp line where there is one, stores the value count and reads
// the data block into a new array (the caller releases it with free()), all
// within one deadline for the longest reply the command can have. Null on
// any failure, with everything taken released.
int *takeSingleScan(tPort *port, const SingleScanProtocol &protocol, const char *cmd, const ScanArgs &args,
                    const BlockFormat &format, int *count);

}  // namespace scip

#endif

// The SCIP1 commands: scan, laser, bit rate and version.
#include "scip.h"
#include "scipConsole.h"
#include "scipCommand.h"
#include "scipScanArgs.h"

#include <cstdio>
#include <cstdlib>

using scip::kCmdBufSize;

extern "C" {

int *scip1GetScan(tPort *port, int first, int last, int group, int *count) {
    scip::CallScope scope(port);
    static const scip::SingleScanProtocol kScip1 = {1, "Can not get a scan (Laser OFF)\n", scip::kScip1ScanLimits,
                                                    false};
    char cmd[kCmdBufSize];
    // The widths are minimums: 44, 725 and 1 give "G04472501". The text is built before
    // takeSingleScan gets the limits, so a longer number is possible here, and snprintf cuts it at
    // the buffer's size.
    snprintf(cmd, sizeof cmd, "G%03d%03d%02d\n", first, last, group);
    return scip::takeSingleScan(port, kScip1, cmd, scip::ScanArgs{first, last, group, 0, 0}, scip::kScip1Block, count);
}

// Returns 1 for null and 0 after the release. The array goes to free, so it must come from malloc
// or its kin.
int scip1FreeScan(int *scan) {
    if (scan == nullptr) return 1;
    free(scan);
    return 0;
}

int scip1SwitchLaser(tPort *port, int on) {
    scip::CallScope scope(port);
    // Refused before anything is sent, so the handle's state stays as it was.
    if (on != 0 && on != 1) {
        scip::noteFailure(SCIP_FAILURE_REFUSED, "");
        return -3;
    }
    char cmd[kCmdBufSize];
    snprintf(cmd, sizeof cmd, "L%01d\n", on);
    int result = scip::sendCommandWithoutData(port, cmd, 1);
    // The state follows the laser only once the command has succeeded.
    if (result == 0) port->state = on ? STATE_LASER_ON : STATE_LASER_OFF;
    return result;
}

int scip1SetComSpeed(tPort *port, int bps) {
    scip::CallScope scope(port);
    char cmd[kCmdBufSize];
    // The rate is padded with zeros to six digits, so 19200 is sent as "S019200" with the fixed
    // digits right behind it.
    snprintf(cmd, sizeof cmd, "S%06d1234567\n", bps);
    return scip::changeBitRate(port, bps, cmd, 1);
}

int scip1ShowVersion(tPort *port) {
    scip::CallScope scope(port);
    return scip::showReport(port, "Showing sensor version ...\n", scip::kScip1VersionRequest, 1);
}

}  // extern "C"

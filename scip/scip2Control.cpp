// SCIP2 mode, laser, reset, scan speed and bit rate.
#include "scip.h"
#include "scipWire.h"
#include "scipCommand.h"
#include "scipConsole.h"
#include "scipDrain.h"

#include <cstdio>

using scip::kCmdBufSize;
using scip::sendCommandWithoutData;

namespace {
constexpr int kMaxScanSpeed = 10;
constexpr int kDefaultScanSpeed = 99;  // the sensor's own default
}  // namespace

extern "C" {

int switchToScip2(tPort *port) {
    scip::CallScope scope(port);
    scip::progress("Trying to switch to SCIP2.0 mode ...\n");
    // A handle of version 0 passes too: the sensor was never probed, so it
    // is left as it is.
    if (scipProtCheck(port, 2)) {
        scip::progress("The sensor is already in SCIP2 mode\n\n");
        return 0;
    }
    // Sent as a version 1 command, because the handle does not count as version 2 until this has
    // succeeded.
    int result = sendCommandWithoutData(port, "SCIP2.0\n", 1);
    if (result != 0) return result;
    scip::progress("Switched to SCIP2.0 mode\n\n");
    // Set only after success: a failed switch keeps the old version, so a later call sends the
    // command again, while a call after a successful one returns at the check above.
    port->version = 2;
    port->state = STATE_LASER_OFF;
    return 0;
}

int scip2StartStoringScan(tPort *port) {
    scip::CallScope scope(port);
    int result = sendCommandWithoutData(port, "BM\n", 2);
    // A successful start is recorded as laser on, and scip2StopStoringScan sets it back to off.
    if (result == 0) port->state = STATE_LASER_ON;
    return result;
}

int scip2StopStoringScan(tPort *port) {
    scip::CallScope scope(port);
    int result = sendCommandWithoutData(port, scip::kStopMeasurement, 2);
    if (result == 0) port->state = STATE_LASER_OFF;
    return result;
}

int scip2SensorReset(tPort *port) {
    scip::CallScope scope(port);
    int result = sendCommandWithoutData(port, "RS\n", 2);
    if (result != 0) return result;
    // Recorded as soon as the reset command succeeds, so the state is right even if the host's
    // speed change below fails and -3 is returned.
    port->state = STATE_LASER_OFF;
    if (scip::setHostLineSpeed(port, bitrate(scip::kResetBitRate)) != 0) return -3;
    scip::flushLine(port->stream, port);
    return 0;
}

int scip2SetScanSpeed(tPort *port, int speed) {
    scip::CallScope scope(port);
    // Takes 0 to 10 and also 99; 11, 98 and 100 are refused with -3 before anything is sent.
    if (speed < 0 || (speed > kMaxScanSpeed && speed != kDefaultScanSpeed)) {
        scip::noteFailure(SCIP_FAILURE_REFUSED, "");
        return -3;
    }
    char cmd[kCmdBufSize];
    snprintf(cmd, sizeof cmd, "CR%02d\n", speed);
    return sendCommandWithoutData(port, cmd, 2);
}

int scip2SetComSpeed(tPort *port, int bps) {
    scip::CallScope scope(port);
    char cmd[kCmdBufSize];
    // Unlike the SCIP1 form, a semicolon ends the six digits: 19200 gives "SS019200;" and then the
    // fixed text.
    snprintf(cmd, sizeof cmd, "SS%06d;1234567890abcdef\n", bps);
    return scip::changeBitRate(port, bps, cmd, 2);
}

}  // extern "C"

// Calls that speak the handle's own protocol, so that a caller need not
// choose between the SCIP1 and SCIP2 forms of the same command.
#include "scip.h"
#include "scipConsole.h"

namespace {

// False, with a failure line, on a handle whose protocol is not known yet.
bool protocolKnown(const tPort *port, const char *what) {
    if (port->version == 1 || port->version == 2) return true;
    scip::failure(SCIP_FAILURE_REFUSED, "Can not %s: the sensor's protocol is not known (connect first)\n", what);
    return false;
}

}  // namespace

extern "C" {

int scipSwitchLaser(tPort *port, int on) {
    scip::CallScope scope(port);
    if (on != 0 && on != 1) {
        scip::noteFailure(SCIP_FAILURE_REFUSED, "");
        return -3;
    }
    if (!protocolKnown(port, on ? "switch the laser on" : "switch the laser off")) return -2;
    if (port->version == 1) return scip1SwitchLaser(port, on);
    return on ? scip2StartStoringScan(port) : scip2StopStoringScan(port);
}

int scipSetComSpeed(tPort *port, int bps) {
    scip::CallScope scope(port);
    if (!protocolKnown(port, "change the bit rate")) return -2;
    return port->version == 1 ? scip1SetComSpeed(port, bps) : scip2SetComSpeed(port, bps);
}

int scipShowVersion(tPort *port) {
    scip::CallScope scope(port);
    if (!protocolKnown(port, "show the version")) return -2;
    return port->version == 1 ? scip1ShowVersion(port) : scip2ShowVersion(port);
}

}  // extern "C"

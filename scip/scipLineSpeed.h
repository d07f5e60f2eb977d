// Changing the speed of the serial line (not installed).
#ifndef RANGEFINDER_SCIP_LINE_SPEED_H
#define RANGEFINDER_SCIP_LINE_SPEED_H

#include "scip.h"

namespace scip {

// Sets input and output speed of the host side of the line to a speed code,
// keeping every other setting. TCSAFLUSH: the change waits for output already
// written and discards input not yet read, so nothing sent at the old speed
// is taken for a reply at the new one. 0, or -3 after perror().
int setHostLineSpeed(tPort *port, speed_t code);

// The whole bit rate change of either protocol: announces it, refuses a rate
// the library does not know (1), skips the exchange when the host line
// already runs at that rate (0), sends the already formatted command line of
// the given protocol version, takes the sensor's status 3 for a sensor on USB
// that already runs at the rate (0), and after the end line moves the host
// side and reads the speed back (0, -1, -3 or the exchange's result).
int changeBitRate(tPort *port, int bps, const char *cmd, int version);

}  // namespace scip

#endif

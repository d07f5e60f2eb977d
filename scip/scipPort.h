// Opening and discarding handles inside the library (not installed).
#ifndef RANGEFINDER_SCIP_PORT_H
#define RANGEFINDER_SCIP_PORT_H

#include "scip.h"
#include "scipDrain.h"

namespace scip {

// openPort() without emptying the line: the device opened at a bit rate in
// raw mode with the half-second read time-out, its descriptor non-blocking.
// Null on failure (after a perror() line when the line's settings could not
// be applied).
tPort *openPortUnflushed(const char *device, int bitrate);

// openPort(), also telling how the flush of the fresh line ended.
tPort *openLine(const char *device, int bitrate, DrainResult *drained);

// Closes a handle that the caller never sees, without emptying the line.
void discardPort(tPort *port);

}  // namespace scip

#endif

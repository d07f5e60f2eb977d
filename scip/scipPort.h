// Opening and discarding handles inside the library (not installed).
#ifndef RANGEFINDER_SCIP_PORT_H
#define RANGEFINDER_SCIP_PORT_H

#include "scip.h"
#include "scipDrain.h"
#include "scipIo.h"

#include <cstddef>

namespace scip {

// A handle that openPort() makes and its stream's buffer, in one
// allocation. On a terminal stdio picks a 1 KiB buffer of its own (and
// ignores a size given without a buffer), so a scan of a few KiB took
// several reads. The handle comes first, so the tPort pointer is the
// allocation's: the free() that releases a handle after its fclose()
// releases the buffer too, never before.
struct PortWithBuffer {
    tPort port;
    char streamBuffer[kStreamBufSize];
};

// Takes the exclusive advisory lock on an open device; false, with errno
// EBUSY, when another handle (of any process) holds it. A device that takes
// no locks is used unlocked.
bool lockDevice(int fd);

// openPort() without emptying the line: the device opened at a bit rate in
// raw mode with the half-second read time-out, listed; its reads block on a
// terminal that honours the time-out, and are non-blocking elsewhere.
// Null on failure (after a perror() line when the line's settings could not
// be applied).
tPort *openPortUnflushed(const char *device, int bitrate);

// openPort(), also telling how the flush of the fresh line ended.
tPort *openLine(const char *device, int bitrate, DrainResult *drained);

// Closes a handle that the caller never sees, without emptying the line.
void discardPort(tPort *port);

}  // namespace scip

#endif

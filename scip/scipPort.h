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

// Lists a handle that openPort() made, with how its line is reached, so
// that the library knows it by its stream (lineAccess()) and by itself
// (portBitsPerSecond()); false when the list is full, and the handle then
// works as a caller's own. Every listed handle is unlisted before its
// stream is closed: unlistPort() gives back how its line was reached
// ({-1, -1, false} for a handle that was never listed), so that the caller
// closes a writer of its own (access.readsBlock).
bool listPort(tPort *port, LineAccess access);
LineAccess unlistPort(tPort *port);

// The bit rate of the handle's line, for its deadlines. A handle that
// openPort() made reads its line's settings once and again only after the
// library changed the speed of a line (setupPort(), a bit rate change); any
// other handle's line is asked at every call, as lineBitsPerSecond() does.
int portBitsPerSecond(tPort *port);
// Says that the library changed the speed of a line: every handle reads its
// line's settings again before it next needs its rate.
void lineSpeedChanged();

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

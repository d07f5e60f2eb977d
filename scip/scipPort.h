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
    // The line's bit rate as last read from its settings, and the count of
    // speed changes (lineSpeedChanges()) it was read at; 0 before the first.
    int bitsPerSecond;
    unsigned readAtChange;
    char streamBuffer[kStreamBufSize];
};

// The bit rate of the handle's line, for its deadlines. A handle that
// openPort() made reads its line's settings once and again only after the
// library changed the speed of a line (setupPort(), a bit rate change); any
// other handle's line is asked at every call, as lineBitsPerSecond() does.
int portBitsPerSecond(tPort *port);
// Seconds that `bytes` take on the handle's line (ten bits a byte).
double portTransferSeconds(tPort *port, size_t bytes);
// Says that the library changed the speed of a line: every handle reads its
// line's settings again before it next needs its rate.
void lineSpeedChanged();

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

// The handles that openPort() made and how their lines are reached: the
// table that the line I/O looks a stream up in. It sits below the line I/O
// and knows nothing of it (not installed).
#ifndef RANGEFINDER_SCIP_PORT_TABLE_H
#define RANGEFINDER_SCIP_PORT_TABLE_H

#include "scip.h"

#include <cstdio>

namespace scip {

// How the library reaches the line under a stream: the stream's own
// descriptor, the descriptor to write to, and whether reads wait in read()
// itself, up to the line's VTIME, as openPort() chose for it. A stream that
// openPort() did not make is written through its own descriptor and read
// without blocking assumptions.
struct LineAccess {
    int readFd;
    int writeFd;
    bool readsBlock;
};
LineAccess lineAccess(FILE *stream);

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

}  // namespace scip

#endif

// The exchange of a command whose reply carries no data (not installed).
#ifndef RANGEFINDER_SCIP_COMMAND_H
#define RANGEFINDER_SCIP_COMMAND_H

#include "scip.h"

namespace scip {

// Room for every command line the library formats. Lines are written with
// snprintf, so an argument wider than its field can never overflow it.
constexpr int kCmdBufSize = 33;

// Sends a command line of a protocol version and reads the empty line that
// ends its reply. Returns 0, the exchange's non-zero result unchanged, or -1
// when the empty line did not follow (whatever scipReceiveResEnd said).
int sendCommandWithoutData(tPort *port, const char *cmd, int version);

}  // namespace scip

#endif

// The command exchange inside the library: echo, status and end line read
// within a call's deadline (not installed).
#ifndef RANGEFINDER_SCIP_COMMAND_H
#define RANGEFINDER_SCIP_COMMAND_H

#include "scip.h"
#include "scipIo.h"
#include "scipPort.h"

namespace scip {

// Room for every command line the library formats. Lines are written with
// snprintf, so an argument wider than its field can never overflow it.
constexpr int kCmdBufSize = 33;

// What an exchange does when the echo or the status line does not come.
enum class OnSilence {
    drain,  // drain the line, so that a late reply is not taken for the next one
    leave,  // leave it to the caller, who drains anyway (the probes)
};

// scipSendCmd within a deadline that the caller set for the whole reply.
int exchange(tPort *port, const char *cmd, int version, const Deadline &deadline,
             OnSilence onSilence = OnSilence::drain);

// scipReceiveResEnd within the caller's deadline.
int receiveEnd(tPort *port, const Deadline &deadline);

// The deadline of a reply to the command line `cmd`, at the handle's line
// rate.
inline Deadline replyDeadline(tPort *port, const char *cmd, ReplySize reply) {
    return Deadline::forReplyAt(portBitsPerSecond(port), reply, cmd);
}

// writeAll() with room for the data at the handle's line rate.
inline bool writeToPort(tPort *port, const char *data, size_t len) {
    return writeAll(port->stream, data, len, Deadline::forReplyAt(portBitsPerSecond(port), {len, 0}, "a write"));
}

// A line of the reply did not come. Past the deadline, writes the
// deadline's line and drains; otherwise writes `message` (if any) to the
// standard error stream, a failure of the kind given (SCIP_FAILURE_NO_REPLY
// for the echo, SCIP_FAILURE_LINE_LOST for a later line), and drains if
// `drain` says so.
void lineMissing(tPort *port, const Deadline &deadline, int kind, const char *message, bool drain);

// Empties the line of a handle (skipReceiveBuf, keeping the handle's state
// in step when the drain stops a measurement).
void drainPort(tPort *port);

// Sends a command line of a protocol version and reads the empty line that
// ends its reply. Returns 0, the exchange's non-zero result unchanged, or -1
// when the empty line did not follow (whatever scipReceiveResEnd said).
int sendCommandWithoutData(tPort *port, const char *cmd, int version);

}  // namespace scip

#endif

// The command exchange inside the library (echo, status and end line read
// within a call's deadline) and the commands built on it alone: reports and
// bit rate changes (not installed).
#ifndef RANGEFINDER_SCIP_COMMAND_H
#define RANGEFINDER_SCIP_COMMAND_H

#include "scip.h"
#include "scipIo.h"
#include "scipPort.h"
#include "scipReply.h"
#include "scipScanArgs.h"

namespace scip {

// Room for every command line the library formats. Lines are written with
// snprintf, so an argument wider than its field can never overflow it.
constexpr int kCmdBufSize = 33;

// A command line built piece by piece: the same text that snprintf gives
// for literal pieces and "%0Nd" fields, without parsing a format for every
// scan.
class CommandLine {
public:
    CommandLine() { text_[0] = '\0'; }
    // Appends the text; what does not fit is cut, as snprintf cuts.
    CommandLine &add(const char *text);
    // Appends the value as "%0*d" with this width does.
    CommandLine &add(int value, int width);
    const char *c_str() const { return text_; }

private:
    char text_[kCmdBufSize];
    size_t length_ = 0;
};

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

// ---- Scan replies

// What differs between the protocols' single scans.
struct SingleScanProtocol {
    int version;
    const char *laserOffMessage;  // refusal outside STATE_LASER_ON
    ScanLimits limits;
    bool timeStampLine;  // a time stamp line precedes the data lines
};

// Reads a SCIP2 time stamp line within the deadline and checks its check
// character. False when it did not come ("NO TIME-STAMP", or the deadline's
// line) or does not fit; the line is drained then.
bool readTimeStamp(tPort *port, const Deadline &deadline);

// Refuses a handle not in STATE_LASER_ON and arguments that don't fit the
// line (nothing sent), sends the formatted command line, reads and checks
// the time stamp line where there is one, stores the value count and reads
// the data block into a new array (the caller releases it with free()), all
// within one deadline for the longest reply the command can have. Null on
// any failure, with everything taken released.
int *takeSingleScan(tPort *port, const SingleScanProtocol &protocol, const char *cmd, const ScanArgs &args,
                    const BlockFormat &format, int *count);

// Reads data lines up to the end line, within the call's deadline, and
// decodes them into `count` values. False when the block failed: no line
// came before the end line (past the deadline with the deadline's line), a
// checked line's check character does not fit (with one line naming it), or
// the text stayed empty (all three drain the line), or the text does not
// hold exactly `count` whole groups (no drain: the end line has been read).
// A value whose characters are out of range is -1 and no failure.
bool readDataBlock(tPort *port, const BlockFormat &format, BlockText &text, int *values, int count,
                   const Deadline &deadline);

// Sends a command line of a protocol version and reads the empty line that
// ends its reply. Returns 0, the exchange's non-zero result unchanged, or -1
// when the empty line did not follow (whatever scipReceiveResEnd said).
int sendCommandWithoutData(tPort *port, const char *cmd, int version);

// ---- Reports

// Writes the heading, sends the request of a protocol version and copies
// every piece of the reply to the standard output unchanged up to the empty
// line, which becomes one line feed. 0; the exchange's result (nothing
// copied); -1 when the sensor fell silent before the empty line, or the
// report did not end within the deadline of the longest report (then the
// line is drained).
int showReport(tPort *port, const char *heading, const char *cmd, int version);

// ---- Bit rate changes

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

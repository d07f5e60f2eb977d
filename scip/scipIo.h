// Line primitives shared by every unit of the sensor library (not installed).
//
// Reading goes through the handle's buffered stream, one piece of at most
// 79 characters at a time; writing goes straight to a descriptor of the
// line. The stream therefore never switches from reading to writing, so
// input that it has already buffered is never lost when a command is sent
// right after a read, and reading stays cheap (one system call per buffer,
// not per byte).
//
// Every wait is bounded twice: by the half-second pause that ends a read,
// and by the deadline of the call, fixed when the call starts from the
// longest reply its command can have at the line's bit rate. A sensor that
// keeps sending can hold a call no longer than that. Where openPort() found
// a terminal that honours VMIN 0 / VTIME (a serial or USB serial line, a
// pseudo-terminal's slave side), reads wait in read() itself, up to the
// line's VTIME, while more than a pause is left before the deadline; every
// other wait happens in poll() on a non-blocking descriptor, so a device
// that ignores VTIME, such as a pseudo-terminal master, cannot block it.
#ifndef RANGEFINDER_SCIP_IO_H
#define RANGEFINDER_SCIP_IO_H

#include <cstddef>
#include <cstdio>
#include <ctime>
#include <termios.h>

#include "scipLineRate.h"
#include "scipPortTable.h"
#include "scipReply.h"
#include "scipWire.h"

namespace scip {

// Every reply line is read into a buffer of this size: at most 79
// characters and the terminating zero.
constexpr int kLineBufSize = 80;

// Bytes the handle's stream reads at once: a few scans' worth, more than a
// pty or a serial driver hands over in one read.
constexpr size_t kStreamBufSize = 16384;

// Silence that ends a read, as the line's VTIME of 5 tenths says.
constexpr int kPauseMs = 500;


// Slack of every reply deadline, and the factor on its transfer time.
constexpr double kReplySlackSeconds = 1.0;
constexpr double kReplyTransferFactor = 2.0;

// The time a reply may take at a bit rate: twice its transfer time, a
// pause before each of its lines, and the slack.
double replySeconds(int bitsPerSecond, ReplySize reply);

// A clock's reading in seconds (CLOCK_MONOTONIC, CLOCK_REALTIME, ...).
double clockSeconds(clockid_t clock);

// The moment by which a call has to be over. It is fixed when the call
// starts, from what the call expects, never from what the sensor sends, so
// no sensor can move it.
//
// Use: make one at the start of a call, pass it to every read and write of
// the call, and when a read yields nothing ask passed(): if true, report()
// the one line that says so and drain the line.
//
//     scip::Deadline deadline = scip::Deadline::forReply(stream, reply, cmd);
//     char line[scip::kLineBufSize];
//     while (scip::readLine(stream, line, deadline)) { ... }
//     if (deadline.passed()) deadline.report();
class Deadline {
public:
    // `seconds` from now. `what` names the call in report() (a command
    // line, its line feed not printed); it must outlive the deadline.
    Deadline(double seconds, const char *what);

    // Room for a reply at the line's bit rate (replySeconds()).
    static Deadline forReply(FILE *stream, ReplySize reply, const char *what);
    // The same at a bit rate the caller knows already.
    static Deadline forReplyAt(int bitsPerSecond, ReplySize reply, const char *what);

    // The clock deadlines are set on (monotonic), in seconds. A caller that
    // asks several questions at one moment reads it once and passes it on.
    static double now();

    bool passed() const { return passedAt(now()); }
    bool passedAt(double now) const { return now >= at_; }
    // The longest wait before the next look at the clock: the time left,
    // rounded up to whole milliseconds, but at most capMs.
    int waitMs(int capMs) const { return waitMsFrom(now(), capMs); }
    int waitMsFrom(double now, int capMs) const;
    double budgetSeconds() const { return budget_; }

    // Writes one line to the standard error stream: the call named by
    // `what` did not complete within its budget.
    void report() const;

private:
    double at_;
    double budget_;
    const char *what_;
};

// Reads the next piece of a line (up to and including a line feed, at most
// 79 characters) into buf. Returns false when the read yields nothing: the
// sensor stayed silent for half a second, the line is gone, or the deadline
// passed (a piece cut by the deadline is dropped: the call is over). The
// stream's end-of-file and error marks are cleared, so a pause never ends
// the stream for later reads. A line set to shorter waits than its usual
// half second (VTIME) says so with pauseMs.
bool readLine(FILE *stream, char *buf, const Deadline &deadline, int pauseMs = kPauseMs);
// The same with a deadline of its own: room for one piece.
bool readLine(FILE *stream, char *buf);

// A whole line that the stream has already taken from the device: up to and
// including its line feed, and no longer than a piece that readLine gives.
// Points `line` at it inside the stream's buffer (not terminated; valid
// until the stream reads again), moves the stream past it and sets its
// length. False when the stream holds no such line (or where the C library
// keeps its buffer out of sight); readLine then reads on. Nothing waits.
bool takeBufferedLine(FILE *stream, const char **line, size_t *length);

// The characters that the stream has taken from the device and not handed
// out yet, where they lie (not terminated; valid until the stream reads
// again), without taking them; false if there are none (or the C library
// keeps its buffer out of sight). skipBuffered() then takes `length` of them.
bool peekBuffered(FILE *stream, const char **at, size_t *length);
void skipBuffered(FILE *stream, size_t length);

// Writes all of data to the descriptor under the stream, looping on partial
// writes and waiting (poll) while the line is full. Returns false if the
// write failed or the deadline passed (errno tells why: ETIMEDOUT for the
// deadline).
bool writeAll(FILE *stream, const char *data, size_t len, const Deadline &deadline);
// The same with a deadline of its own: room for the data.
bool writeAll(FILE *stream, const char *data, size_t len);

}  // namespace scip

#endif

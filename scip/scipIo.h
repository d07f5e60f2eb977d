// The line under a handle, for every unit of the sensor library (not
// installed): how the line is reached and at what rate (the table of the
// handles that openPort() made, and the one table of bit rates), the
// deadline of a call, the one reader of replies, and the writes. The reply
// grammar that judges what is read is scipReply.h.
//
// Reading goes through the handle's buffered stream, whose buffer the one
// reader reads in place (the only look into the C library's FILE, in
// scipIo.cpp), one piece of at most 79 characters at a time; writing goes
// straight to a descriptor of the line. The stream therefore never switches
// from reading to writing, so input that it has already buffered is never
// lost when a command is sent right after a read, and reading stays cheap
// (one system call per buffer, not per byte).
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

#include "scip.h"
#include "scipReply.h"
#include "scipWire.h"

namespace scip {

// ---- The line's rate

// The line rates the library knows, with their terminal speed codes; read
// both ways, so the two directions can never disagree.
struct LineRate {
    int bitsPerSecond;
    speed_t code;
};
extern const LineRate kLineRates[8];
// Speed code of a bit rate, 0 if unknown.
speed_t speedCode(int bitsPerSecond);
// Bit rate of the line under the stream; a descriptor without a line speed
// (a socket, a pipe) moves bytes as fast as they are written and counts as
// the fastest rate.
int lineBitsPerSecond(FILE *stream);
// Seconds that `bytes` take at a bit rate (ten bits a byte).
double transferSeconds(int bitsPerSecond, size_t bytes);
// The same on the line under the stream, at the rate it is set to now.
double transferSeconds(FILE *stream, size_t bytes);

// ---- How a handle's line is reached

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

// ---- Reading and writing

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

// When a read returned, on both host clocks.
struct Stamp {
    double monotonic = 0;  // CLOCK_MONOTONIC seconds
    double realtime = 0;   // CLOCK_REALTIME seconds, read right after
};
Stamp stampNow();

// What one piece of a line brought.
struct StampedLine {
    const char *text;           // not terminated, except where a call copies it; valid until the next read
    Stamp first;                // when its first character arrived
    Stamp last;                 // when its last character (the line feed) arrived
    size_t length;              // characters, the line feed included
    unsigned long long offset;  // characters the reader had taken before it
    // Where the read that brought its last character ended, counted like
    // `offset`: a serial driver hands characters over once they are in,
    // so that read's stamp is when the character at this offset came.
    unsigned long long arrivedUpTo;
    bool complete;  // ends in a line feed (else it was longer than a line may be)
};

// The one reader of a handle's line. It reads the stream's own buffer in
// place: a piece that the buffer holds whole is handed out where it lies,
// and only a piece that a refill cuts is copied, into the reader's room for
// one piece. Every refill (one read() of the device, through stdio) is
// stamped on both clocks when it returns, and waits as the line's rules
// say: at most `pauseMs` of silence, never past the deadline.
//
// The calls of scip.h read through readLine() below, each with a reader of
// its own for the call; a stream keeps one for as long as it runs, so that
// its offsets and stamps count on.
class LineReader {
public:
    enum Result {
        kLine,      // a piece: up to and including a line feed, or kLineBufSize - 1 characters
        kSilent,    // nothing came for a pause
        kDeadline,  // the deadline passed
        kGone,      // the line's end or an error (error(): errno, or 0 for a hang-up)
    };

    // A reader of no line yet (null) is given one by assignment.
    explicit LineReader(FILE *stream = nullptr);

    // The next piece. Anything else than kLine leaves in `line` what came
    // of the piece before it ended (length 0 if nothing, never complete).
    Result next(StampedLine &line, const Deadline &deadline, int pauseMs = kPauseMs);

    // What the stream holds past the pieces given, where it lies (valid
    // until the next read), without waiting or taking it (0 where the C
    // library keeps its buffer out of sight); skip() then takes `length`
    // of it, as pieces taken whole would.
    size_t peek(const char **at) const;
    void skip(size_t length);

    int error() const { return error_; }

private:
    // Waits for the device and reads once into the stream's buffer.
    Result refill(const Deadline &deadline, int pauseMs);
    bool readWaits(double now, const Deadline &deadline, int pauseMs) const;
    Result waitFirst(double now, const Deadline &deadline, int pauseMs);
    Result afterEmptyRead(double startedAt, const Deadline &deadline, int pauseMs, bool &endedEarly);
    // Waits in poll() for input, a pause of pauseMs or the deadline.
    Result pollFor(const Deadline &deadline, int pauseMs);
    // Where the C library keeps its buffer out of sight, a piece comes one
    // character at a time; true when the piece is whole.
    bool takeHidden(size_t &carried);
    // Fills in the rest of a piece of `length` characters and gives `result`.
    Result ended(StampedLine &line, size_t length, bool complete, Result result) const;
    void learnAccess();

    FILE *stream_;
    int fd_ = -1;
    bool accessKnown_ = false;
    bool readsBlock_ = false;  // a read waits itself, up to the line's VTIME
    bool pollsFirst_ = false;  // a caller's own blocking descriptor: poll() waits, never read()
    Stamp latest_;             // the last refill's
    Stamp carryFirst_;         // when the first character of a cut piece came
    unsigned long long taken_ = 0, latestUpTo_ = 0;
    char carry_[kLineBufSize];
    int error_ = 0;
};

// Gathers the data lines of a block into its text through a line reader,
// each line judged by the grammar under a rule; the callers decide what a
// line that is not data means to them. The full checked lines that the
// stream holds already, nearly all of a block, go into the text in one
// pass, each checked and copied at once.
class DataBlockReader {
public:
    DataBlockReader(LineReader &reader, const BlockFormat &format, DataLineRule rule, BlockText &text)
        : reader_(reader), format_(format), rule_(rule), text_(text) {}

    // The next line that did not go in one pass, read and judged (a piece
    // that a pause or the line's end cut is judged too: its length is not
    // 0). What the line reader's next() gives. `judged` is left as it was
    // when nothing came or the deadline passed, so callers look at the
    // result and the length first.
    LineReader::Result next(StampedLine &line, DataLine &judged, const Deadline &deadline, int pauseMs);
    // Appends the data of a line judged data; false when the text has no
    // room for it (nothing appended).
    bool append(const StampedLine &line, const DataLine &judged);
    // No more lines in one pass: the block has broken.
    void stopPass() { pass_ = false; }

    size_t length() const { return length_; }
    // The number of the line last read, the first being 1.
    int number() const { return number_; }

private:
    LineReader &reader_;
    const BlockFormat &format_;
    DataLineRule rule_;
    BlockText &text_;
    size_t length_ = 0;
    int number_ = 0;
    bool pass_ = true;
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

// Writes all of data to the descriptor under the stream, looping on partial
// writes and waiting (poll) while the line is full. Returns false if the
// write failed or the deadline passed (errno tells why: ETIMEDOUT for the
// deadline).
bool writeAll(FILE *stream, const char *data, size_t len, const Deadline &deadline);
// The same with a deadline of its own: room for the data.
bool writeAll(FILE *stream, const char *data, size_t len);

}  // namespace scip

#endif

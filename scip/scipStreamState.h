// What a running stream keeps, shared by its start, its block readers and
// its stop (not installed).
#ifndef RANGEFINDER_SCIP_STREAM_STATE_H
#define RANGEFINDER_SCIP_STREAM_STATE_H

#include "scip.h"
#include "scipClock.h"
#include "scipCommand.h"
#include "scipReply.h"
#include "scipIo.h"

#include <cstdarg>

struct scipStream {
    tPort *port = nullptr;
    int version = 0;
    int first = 0, last = 0, group = 0, interval = 0;
    // SCIP2: the measurement command, whose first characters every block's
    // echo repeats. SCIP1: the scan command sent for every block.
    char cmd[scip::kCmdBufSize] = {};
    size_t cmdLength = 0;
    scip::BlockFormat format = {};
    scip::BlockText text = {};
    int count = 0;
    int *values = nullptr;
    double silence = 0;  // seconds without a character that end the stream

    uint64_t sequence = 0;
    bool haveSensorMs = false;
    uint64_t lastSensorMs = 0;
    bool ended = false;
    // A block broke off and the rest of it may still come: skip to its end
    // line before looking for the next echo.
    bool resync = false;
    // A block's echo that came where an earlier block's end line belonged.
    bool echoHeld = false;
    char heldEcho[scip::kLineBufSize] = {};
    scip::StampedLine heldEchoLine = {};
    char reason[160] = {};

    scip::LineReader reader;  // the handle's, from the start on
    scip::SensorTimeUnwrap unwrap;
    scip::ScanClock clock;
    scip::LinePace pace;
};

namespace scip {

// Seconds of silence inside a block that break it: the line's half-second
// read time-out.
constexpr int kBlockPauseMs = kPauseMs;
constexpr double kBlockPauseSeconds = kBlockPauseMs / 1000.0;

// The silence ends a stream's read; this deadline only bounds a line that
// trickles on.
inline Deadline streamBound(double silence) { return Deadline(silence + kReplySlackSeconds, "a stream's line"); }

// The next piece of the stream's line in place (valid until the next
// read), when `silence` seconds pass without a character: kSilent, what
// came of the piece dropped; kGone when the line failed or hung up.
LineReader::Result nextStreamLine(scipStream &s, double silence, StampedLine &line);
// The same copied into buf (kLineBufSize) and terminated, so it outlives
// the next read; buf is empty unless kLine.
LineReader::Result readStreamLine(scipStream &s, char *buf, double silence, StampedLine &line);

// Outcome of reading one block.
enum class Block {
    kScan,
    kLost,
    kEnded
};

// Sets the reason (printf-style) and gives `result`.
Block streamReason(scipStream &s, Block result, const char *format, ...) __attribute__((format(printf, 3, 4)));

// The next block of each protocol. A scan fills `scan` apart from its
// sequence; the stream's values hold its data.
Block readScip2Block(scipStream &s, scipScan &scan);
Block readScip1Block(scipStream &s, scipScan &scan);

// Fills the times of a scan whose block began with `echo` and ended with
// `end`, and whose sensor time (ms, unwrapped) is `sensorMs`.
void stampScan(scipStream &s, scipScan &scan, const StampedLine &echo, const StampedLine &end, bool hasSensorTime,
               uint64_t sensorMs);

}  // namespace scip

#endif

// Lines of a running stream with the host time at which each arrived (not
// installed).
//
// The handle's stdio stream hides when its bytes came, so a stream reads
// the descriptor itself: it first takes over what the stdio stream has
// already buffered, then reads with poll, and stamps every piece it reads
// on both host clocks the moment the read returns.
#ifndef RANGEFINDER_SCIP_STAMPED_READER_H
#define RANGEFINDER_SCIP_STAMPED_READER_H

#include "scipIo.h"

#include <cstddef>
#include <cstdio>

namespace scip {

struct Stamp {
    double monotonic = 0;  // CLOCK_MONOTONIC seconds
    double realtime = 0;   // CLOCK_REALTIME seconds, read right after
};
Stamp stampNow();

// What one line brought.
struct StampedLine {
    Stamp first;                // when its first character arrived
    Stamp last;                 // when its last character (the line feed) arrived
    size_t length;              // characters, the line feed included
    unsigned long long offset;  // characters the reader had taken before it
    bool complete;              // ends in a line feed (else it was longer than a line may be)
};

class StampedReader {
public:
    enum Result {
        kLine,
        kSilent,
        kGone
    };

    // `stream` is the handle's stream, whose buffered input is taken first.
    void attach(FILE *stream);

    // Reads the next line into buf (kLineBufSize, zero-terminated), at most
    // kLineBufSize - 1 characters: a longer line comes as pieces, each
    // marked incomplete. kSilent when no character came for `silence`
    // seconds (what came of the line so far is dropped), kGone when the
    // line failed or hung up (errno, or 0 for a hang-up, in error()).
    Result readLine(char *buf, double silence, StampedLine &line);

    // Bytes taken so far, for telling how fast a line delivers.
    unsigned long long consumed() const { return consumed_; }
    int error() const { return error_; }
    // Drops what is buffered.
    void clear() { begin_ = end_ = fresh_ = 0; }

private:
    // Waits up to `seconds` for input and appends one read; kLine if bytes came.
    Result fill(double seconds);

    int fd_ = -1;
    char buf_[kStreamBufSize];
    size_t begin_ = 0, end_ = 0;
    // Bytes before `fresh_` came with the read before the last one.
    size_t fresh_ = 0;
    Stamp older_, latest_;
    unsigned long long consumed_ = 0;
    int error_ = 0;
};

}  // namespace scip

#endif

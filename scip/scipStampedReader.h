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
    const char *text;           // zero-terminated; valid until the reader's next call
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

class StampedReader {
public:
    enum Result {
        kLine,
        kSilent,
        kGone
    };

    // `stream` is the handle's stream, whose buffered input is taken first.
    void attach(FILE *stream);

    // The next line, where it lies in the reader's buffer, at most
    // kLineBufSize - 1 characters: a longer line comes as pieces, each
    // marked incomplete. kSilent when no character came for `silence`
    // seconds (what came of the line so far is dropped), kGone when the
    // line failed or hung up (errno, or 0 for a hang-up, in error()).
    Result nextLine(double silence, StampedLine &line);
    // The same, copied into buf (kLineBufSize), so it outlives the next call.
    Result readLine(char *buf, double silence, StampedLine &line);

    // What the reader holds past the lines it gave, where it lies (valid
    // until the next call), without waiting or taking it; skip() then
    // takes `length` of it, as lines taken whole would.
    size_t peek(const char **at);
    void skip(size_t length);

    // Bytes taken so far, for telling how fast a line delivers.
    unsigned long long consumed() const { return consumed_; }
    int error() const { return error_; }
    // Drops what is buffered.
    void clear();

private:
    // Waits up to `seconds` for input and appends one read; kLine if bytes came.
    Result fill(double seconds);

    // Puts back the character that the last line's terminator covers.
    void restore();

    int fd_ = -1;
    bool nonBlocking_ = false;  // a read can be tried before waiting
    bool readsBlock_ = false;   // a read waits itself, up to the line's VTIME
    char buf_[kStreamBufSize + 1];
    size_t begin_ = 0, end_ = 0;
    // Bytes before `fresh_` came with the read before the last one.
    size_t fresh_ = 0;
    Stamp older_, latest_;
    unsigned long long olderUpTo_ = 0, latestUpTo_ = 0;
    // The character under the last line's terminator, and where it was.
    char covered_ = 0;
    size_t coveredAt_ = 0;
    bool covering_ = false;
    unsigned long long consumed_ = 0;
    int error_ = 0;
};

}  // namespace scip

#endif

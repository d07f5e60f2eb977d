#include "scipIo.h"
#include "scipConsole.h"
#include "scipWire.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace scip {

namespace {

// A handle is used by one thread at a time and its stream by no one else, so
// stdio's stream lock, taken for every character, buys nothing here.
void clearMarks(FILE *stream) {
#ifdef __GLIBC__
    if (ferror_unlocked(stream) != 0 || feof_unlocked(stream) != 0) clearerr_unlocked(stream);
#else
    clearerr(stream);
#endif
}

bool errorMark(FILE *stream) {
#ifdef __GLIBC__
    return ferror_unlocked(stream) != 0;
#else
    return ferror(stream) != 0;
#endif
}

bool wouldBlock() { return errno == EAGAIN || errno == EWOULDBLOCK; }

// A caller's own descriptor may block: its read() would wait up to the
// line's VTIME whatever the deadline, so a wait on it starts in poll().
bool blocksInRead(int fd) {
    const int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && (flags & O_NONBLOCK) == 0;
}

// The characters that the stream has taken from the device and not yet
// handed out, where they lie in its buffer; none where the C library keeps
// them out of sight. glibc's own getc_unlocked() reads them this way.
struct Buffered {
    const char *at;
    size_t length;
};

Buffered buffered(FILE *stream) {
#ifdef __GLIBC__
    const char *at = stream->_IO_read_ptr;
    const char *end = stream->_IO_read_end;
    if (at != nullptr && at < end) return {at, static_cast<size_t>(end - at)};
#else
    (void)stream;
#endif
    return {nullptr, 0};
}

void consume(FILE *stream, size_t length) {
#ifdef __GLIBC__
    stream->_IO_read_ptr += length;
#else
    (void)stream;
    (void)length;
#endif
}

// The descriptor that this thread last wrote to, until it next reads from
// it. The answer cannot be there yet, so that read waits first instead of
// finding the line empty once: a system call fewer for every exchange.
thread_local int awaitingReply = -1;

enum class Wait {
    ready,
    hangUp,  // hung up or failed with nothing left to read
    pause,
    deadline
};

// Waits until the descriptor has something for `events` (or a hang-up or
// error to report), a pause of pauseMs, or the deadline.
Wait waitFor(int fd, short events, const Deadline &deadline, int pauseMs) {
    for (;;) {
        const double now = Deadline::now();
        if (deadline.passedAt(now)) return Wait::deadline;
        const int ms = deadline.waitMsFrom(now, pauseMs);
        pollfd pfd{fd, events, 0};
        int n = poll(&pfd, 1, ms);
        if (n > 0) return (pfd.revents & events) != 0 ? Wait::ready : Wait::hangUp;
        if (n == 0) {
            if (ms >= pauseMs) return Wait::pause;
            continue;  // the deadline's share: look at the clock again
        }
        if (errno != EINTR) return Wait::pause;  // nothing to wait on: like silence
    }
}

// Puts back the character that getc took from a refilled buffer.
void putBack(FILE *stream, int c) {
#ifdef __GLIBC__
    (void)c;
    --stream->_IO_read_ptr;
#else
    ungetc(c, stream);
#endif
}

}  // namespace

double clockSeconds(clockid_t clock) {
    timespec ts;
    clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double Deadline::now() { return clockSeconds(CLOCK_MONOTONIC); }

Deadline::Deadline(double seconds, const char *what) : at_(now() + seconds), budget_(seconds), what_(what) {}

double replySeconds(int bitsPerSecond, ReplySize reply) {
    return kReplySlackSeconds + kReplyTransferFactor * transferSeconds(bitsPerSecond, reply.bytes) +
           static_cast<double>(reply.lines) * kPauseMs / 1000.0;
}

Deadline Deadline::forReply(FILE *stream, ReplySize reply, const char *what) {
    return forReplyAt(lineBitsPerSecond(stream), reply, what);
}

Deadline Deadline::forReplyAt(int bitsPerSecond, ReplySize reply, const char *what) {
    return Deadline(replySeconds(bitsPerSecond, reply), what);
}

int Deadline::waitMsFrom(double now, int capMs) const {
    const double left = at_ - now;
    if (left <= 0) return 0;
    const double ms = std::ceil(left * 1000.0);
    return ms < capMs ? static_cast<int>(ms) : capMs;
}

void Deadline::report() const {
    const char *what = what_ != nullptr ? what_ : "the call";
    const size_t shown = strcspn(what, "\n");
    failure(SCIP_FAILURE_DEADLINE, "NO COMPLETE REPLY :\t%.*s did not end within %.1f s\n", static_cast<int>(shown), what, budget_);
}

Stamp stampNow() {
    Stamp s;
    s.monotonic = clockSeconds(CLOCK_MONOTONIC);
    s.realtime = clockSeconds(CLOCK_REALTIME);
    return s;
}

LineReader::LineReader(FILE *stream) : stream_(stream) {
    latest_ = carryFirst_ = stampNow();
    if (stream != nullptr) latestUpTo_ = buffered(stream).length;
}

void LineReader::learnAccess() {
    const LineAccess access = lineAccess(stream_);
    fd_ = access.readFd;
    readsBlock_ = access.readsBlock;
    pollsFirst_ = !access.readsBlock && blocksInRead(access.readFd);
    accessKnown_ = true;
}

size_t LineReader::peek(const char **at) const {
    const Buffered held = buffered(stream_);
    *at = held.at;
    return held.length;
}

void LineReader::skip(size_t length) {
    consume(stream_, length);
    taken_ += length;
}

LineReader::Result LineReader::next(StampedLine &line, const Deadline &deadline, int pauseMs) {
    constexpr size_t kMost = static_cast<size_t>(kLineBufSize - 1);
    size_t carried = 0;
    line.offset = taken_;
    for (;;) {
        // What the stream holds already is taken where it lies; only an
        // empty buffer is refilled, so a line the stream holds costs no look
        // at the clock, and a sensor that never pauses still ends a call
        // within one buffer of its deadline.
        const Buffered held = buffered(stream_);
        if (held.length > 0) {
            const size_t span = held.length < kMost - carried ? held.length : kMost - carried;
            const void *lineFeed = memchr(held.at, '\n', span);
            const size_t take =
                lineFeed != nullptr ? static_cast<size_t>(static_cast<const char *>(lineFeed) - held.at) + 1 : span;
            if (carried == 0) carryFirst_ = latest_;
            if (lineFeed != nullptr || carried + take == kMost) {
                if (carried == 0) {
                    line.text = held.at;
                } else {
                    memcpy(carry_ + carried, held.at, take);
                    line.text = carry_;
                }
                skip(take);
                return ended(line, carried + take, lineFeed != nullptr, kLine);
            }
            // A piece that the refill will cut: what came of it is kept.
            memcpy(carry_ + carried, held.at, take);
            carried += take;
            skip(take);
        }
        const Result r = refill(deadline, pauseMs);
        if (r != kLine) {
            line.text = carry_;
            return ended(line, carried, false, r);
        }
        if (takeHidden(carried)) {
            line.text = carry_;
            return ended(line, carried, carry_[carried - 1] == '\n', kLine);
        }
    }
}

LineReader::Result LineReader::ended(StampedLine &line, size_t length, bool complete, Result result) const {
    line.first = carryFirst_;
    line.last = latest_;
    line.length = length;
    line.arrivedUpTo = latestUpTo_;
    line.complete = complete;
    return result;
}

bool LineReader::takeHidden(size_t &carried) {
    if (buffered(stream_).length > 0) return false;
    const int c = getc_unlocked(stream_);
    if (c == EOF) return false;
    if (carried == 0) carryFirst_ = latest_;
    carry_[carried++] = static_cast<char>(c);
    ++taken_;
    return c == '\n' || carried == static_cast<size_t>(kLineBufSize - 1);
}

bool LineReader::readWaits(double now, const Deadline &deadline, int pauseMs) const {
    return readsBlock_ && pauseMs >= kPauseMs && deadline.waitMsFrom(now, kPauseMs) >= kPauseMs;
}

LineReader::Result LineReader::pollFor(const Deadline &deadline, int pauseMs) {
    switch (waitFor(fd_, POLLIN, deadline, pauseMs)) {
    case Wait::ready:
        return kLine;
    case Wait::hangUp:
        error_ = 0;
        return kGone;
    case Wait::pause:
        return kSilent;
    case Wait::deadline:
        break;
    }
    return kDeadline;
}

// A blocking read waits up to the line's VTIME, so it serves only while a
// whole pause is left before the deadline; closer to it, or for a shorter
// pause, poll() waits first, as it does right after a write (the answer
// cannot be there yet) and on a caller's own blocking descriptor.
LineReader::Result LineReader::waitFirst(double now, const Deadline &deadline, int pauseMs) {
    if (readWaits(now, deadline, pauseMs)) {
        awaitingReply = -1;
        return kLine;
    }
    if (awaitingReply != fd_ && !readsBlock_ && !pollsFirst_) return kLine;
    awaitingReply = -1;
    return pollFor(deadline, pauseMs);
}

// An empty read. A blocking line's read has waited itself: a pause that
// ended early (a line set to a shorter VTIME than the pause asked for) waits
// out the rest in poll(), and an early end again with nothing read between
// is a line that is gone, not silence. A non-blocking read waits in poll();
// the end of the stream or an error ends the piece.
LineReader::Result LineReader::afterEmptyRead(double startedAt, const Deadline &deadline, int pauseMs,
                                              bool &endedEarly) {
    const bool empty = errorMark(stream_) && wouldBlock();
    const int failed = errorMark(stream_) ? errno : 0;
    clearMarks(stream_);
    int waitMs = pauseMs;
    if (readWaits(startedAt, deadline, pauseMs)) {
        const double waitedMs = (Deadline::now() - startedAt) * 1000.0;
        if (waitedMs >= pauseMs - 1) return kSilent;
        if (endedEarly) {
            error_ = 0;
            return kGone;
        }
        endedEarly = true;
        waitMs = pauseMs - static_cast<int>(waitedMs);
    } else if (!empty) {
        error_ = failed;
        return kGone;
    }
    return pollFor(deadline, waitMs);
}

LineReader::Result LineReader::refill(const Deadline &deadline, int pauseMs) {
    clearMarks(stream_);
    if (!accessKnown_) learnAccess();
    bool endedEarly = false;
    for (;;) {
        const double now = Deadline::now();
        if (deadline.passedAt(now)) return kDeadline;
        const Result first = waitFirst(now, deadline, pauseMs);
        if (first != kLine) return first;
        const int c = getc_unlocked(stream_);
        if (c != EOF) {
            latest_ = stampNow();
            putBack(stream_, c);
            latestUpTo_ = taken_ + buffered(stream_).length;
            return kLine;
        }
        if (errorMark(stream_) && errno == EINTR) {
            clearMarks(stream_);
            continue;
        }
        const Result after = afterEmptyRead(now, deadline, pauseMs, endedEarly);
        if (after != kLine) return after;
    }
}

bool readLine(FILE *stream, char *buf, const Deadline &deadline, int pauseMs) {
    LineReader reader(stream);
    StampedLine piece;
    const LineReader::Result r = reader.next(piece, deadline, pauseMs);
    // A pause or the line's end gives what came; the deadline ends the call.
    const size_t length = r == LineReader::kDeadline ? 0 : piece.length;
    memcpy(buf, piece.text, length);
    buf[length] = '\0';
    return length > 0;
}

bool readLine(FILE *stream, char *buf) {
    return readLine(stream, buf, Deadline::forReply(stream, {kLineBufSize, 1}, "a line"));
}

bool writeAll(FILE *stream, const char *data, size_t len, const Deadline &deadline) {
    const LineAccess access = lineAccess(stream);
    const int fd = access.writeFd;
    while (len > 0) {
        ssize_t n = write(fd, data, len);
        if (n > 0) {
            data += n;
            len -= static_cast<size_t>(n);
            awaitingReply = access.readFd;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n == 0 || !wouldBlock()) return false;
        if (waitFor(fd, POLLOUT, deadline, kPauseMs) == Wait::deadline) {
            errno = ETIMEDOUT;
            return false;
        }
    }
    return true;
}

bool writeAll(FILE *stream, const char *data, size_t len) {
    return writeAll(stream, data, len, Deadline::forReply(stream, {len, 0}, "a write"));
}

}  // namespace scip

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

// Copies what the stream holds already, up to and including a line feed and
// at most `room` characters, to `to`; the count copied.
size_t copyBuffered(FILE *stream, char *to, size_t room) {
    Buffered held = buffered(stream);
    if (held.length == 0) return 0;
    size_t take = held.length < room ? held.length : room;
    const void *lineFeed = memchr(held.at, '\n', take);
    if (lineFeed != nullptr) take = static_cast<size_t>(static_cast<const char *>(lineFeed) - held.at) + 1;
    memcpy(to, held.at, take);
    consume(stream, take);
    return take;
}

enum class Wait {
    ready,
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
        if (n > 0) return Wait::ready;
        if (n == 0) {
            if (ms >= pauseMs) return Wait::pause;
            continue;  // the deadline's share: look at the clock again
        }
        if (errno != EINTR) return Wait::pause;  // nothing to wait on: like silence
    }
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

bool readLine(FILE *stream, char *buf, const Deadline &deadline, int pauseMs) {
    clearMarks(stream);
    size_t length = 0;
    buf[0] = '\0';
    LineAccess access{-1, -1, false};
    bool accessKnown = false, endedEarly = false, pollsFirst = false;
    while (length < static_cast<size_t>(kLineBufSize - 1)) {
        // What the stream holds already goes in one copy; only an empty
        // buffer goes through getc, which reads the device.
        const size_t copied = copyBuffered(stream, buf + length, static_cast<size_t>(kLineBufSize - 1) - length);
        if (copied > 0) {
            length += copied;
            if (buf[length - 1] == '\n') break;
            continue;
        }
        // The deadline is looked at only when the device is needed: a line
        // the stream holds already costs no look at the clock, and a sensor
        // that never pauses still ends the call within one buffer of it.
        const double now = Deadline::now();
        if (deadline.passedAt(now)) {
            length = 0;
            break;
        }
        if (!accessKnown) {
            access = lineAccess(stream);
            pollsFirst = !access.readsBlock && blocksInRead(access.readFd);
            accessKnown = true;
        }
        const bool readsBlock = access.readsBlock;
        const int fd = access.readFd;
        // A blocking read waits up to the line's VTIME, so it serves only
        // while a whole pause is left before the deadline; closer to it, or
        // for a shorter pause, poll() waits first.
        const bool readWaits = readsBlock && pauseMs >= kPauseMs && deadline.waitMsFrom(now, kPauseMs) >= kPauseMs;
        if (readWaits) {
            awaitingReply = -1;
        } else if (awaitingReply == fd || readsBlock || pollsFirst) {
            awaitingReply = -1;
            const Wait first = waitFor(fd, POLLIN, deadline, pauseMs);
            if (first == Wait::deadline) length = 0;
            if (first != Wait::ready) break;
        }
        const int c = getc_unlocked(stream);
        if (c != EOF) {
            buf[length++] = static_cast<char>(c);
            if (c == '\n') break;
            endedEarly = false;
            continue;
        }
        const bool interrupted = errorMark(stream) && errno == EINTR;
        const bool empty = errorMark(stream) && wouldBlock();
        clearMarks(stream);
        if (interrupted) continue;
        if (readWaits) {
            // The read's own pause. One that ended early (a line set to a
            // shorter VTIME than the pause asked for) waits out the rest in
            // poll(); an early end again with nothing read between is a
            // line that is gone, not silence.
            const double waitedMs = (Deadline::now() - now) * 1000.0;
            if (waitedMs >= pauseMs - 1 || endedEarly) break;
            endedEarly = true;
            const Wait rest = waitFor(fd, POLLIN, deadline, pauseMs - static_cast<int>(waitedMs));
            if (rest == Wait::ready) continue;
            if (rest == Wait::deadline) length = 0;
            break;
        }
        // Only an empty non-blocking read is waited for here; the end of
        // the stream, an error, or a blocking line's own pause end the piece.
        if (!empty) break;
        const Wait wait = waitFor(fd, POLLIN, deadline, pauseMs);
        if (wait == Wait::ready) continue;
        if (wait == Wait::deadline) length = 0;
        break;
    }
    buf[length] = '\0';
    return length > 0;
}

bool peekBuffered(FILE *stream, const char **at, size_t *length) {
    const Buffered held = buffered(stream);
    *at = held.at;
    *length = held.length;
    return held.length > 0;
}

void skipBuffered(FILE *stream, size_t length) { consume(stream, length); }

bool takeBufferedLine(FILE *stream, const char **line, size_t *length) {
    const Buffered held = buffered(stream);
    const size_t span =
        held.length < static_cast<size_t>(kLineBufSize - 1) ? held.length : static_cast<size_t>(kLineBufSize - 1);
    if (span == 0) return false;
    const void *lineFeed = memchr(held.at, '\n', span);
    if (lineFeed == nullptr) return false;
    *line = held.at;
    *length = static_cast<size_t>(static_cast<const char *>(lineFeed) - held.at) + 1;
    consume(stream, *length);
    return true;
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

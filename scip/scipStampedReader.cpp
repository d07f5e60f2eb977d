#include "scipStampedReader.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace scip {

Stamp stampNow() {
    Stamp s;
    s.monotonic = clockSeconds(CLOCK_MONOTONIC);
    s.realtime = clockSeconds(CLOCK_REALTIME);
    return s;
}

void StampedReader::attach(FILE *stream) {
    fd_ = fileno(stream);
    const int flags = fcntl(fd_, F_GETFL);
    nonBlocking_ = flags >= 0 && (flags & O_NONBLOCK) != 0;
    readsBlock_ = !nonBlocking_ && lineAccess(stream).readsBlock;
    clear();
    error_ = 0;
    latest_ = older_ = stampNow();
    // What stdio has read ahead is taken over where it lies, so nothing
    // here reaches the descriptor.
    const char *held = nullptr;
    size_t pending = 0;
    if (peekBuffered(stream, &held, &pending)) {
        if (pending > kStreamBufSize) pending = kStreamBufSize;
        memcpy(buf_, held, pending);
        skipBuffered(stream, pending);
        end_ = pending;
    }
    olderUpTo_ = latestUpTo_ = end_;
}

void StampedReader::clear() {
    covering_ = false;
    begin_ = end_ = fresh_ = 0;
}

void StampedReader::restore() {
    if (!covering_) return;
    buf_[coveredAt_] = covered_;
    covering_ = false;
}

StampedReader::Result StampedReader::fill(double seconds) {
    if (begin_ > 0) {
        // Keep the partial line at the front, with the stamp it came with.
        memmove(buf_, buf_ + begin_, end_ - begin_);
        end_ -= begin_;
        fresh_ = fresh_ > begin_ ? fresh_ - begin_ : 0;
        begin_ = 0;
    }
    const double deadline = clockSeconds(CLOCK_MONOTONIC) + seconds;
    // On a non-blocking line a read is tried first: while the sensor is
    // ahead, the bytes are there and the wait costs nothing. Where reads
    // wait themselves (up to the line's VTIME, at most a pause) the read
    // is the wait, while a whole pause is left.
    bool tryRead = nonBlocking_ || (readsBlock_ && seconds * 1000 >= kPauseMs);
    for (;;) {
        if (!tryRead) {
            const double left = deadline - clockSeconds(CLOCK_MONOTONIC);
            if (left <= 0) return kSilent;
            pollfd p = {fd_, POLLIN, 0};
            int n = poll(&p, 1, static_cast<int>(left * 1000) + 1);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                error_ = errno;
                return kGone;
            }
            if (n == 0) continue;
            if ((p.revents & POLLIN) == 0) {
                error_ = (p.revents & POLLNVAL) ? EBADF : 0;
                return kGone;
            }
        }
        const bool readWaited = tryRead && readsBlock_;
        tryRead = false;
        ssize_t got = read(fd_, buf_ + end_, kStreamBufSize - end_);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        // The blocking read's own pause: poll() tells silence from a hang-up.
        if (got == 0 && readWaited) continue;
        if (got <= 0) {
            error_ = got < 0 ? errno : 0;
            return kGone;
        }
        older_ = latest_;
        latest_ = stampNow();
        fresh_ = end_;
        end_ += static_cast<size_t>(got);
        olderUpTo_ = latestUpTo_;
        latestUpTo_ = consumed_ + (end_ - begin_);
        return kLine;
    }
}

StampedReader::Result StampedReader::nextLine(double silence, StampedLine &line) {
    restore();
    const size_t most = kLineBufSize - 1;
    size_t scanned = 0;
    for (;;) {
        const size_t available = end_ - begin_;
        const size_t limit = available < most ? available : most;
        const void *lf = memchr(buf_ + begin_ + scanned, '\n', limit - scanned);
        if (lf != nullptr || limit == most) {
            size_t length =
                lf != nullptr ? static_cast<size_t>(static_cast<const char *>(lf) - (buf_ + begin_)) + 1 : most;
            char *text = buf_ + begin_;
            // Terminated in place; the character under the terminator comes
            // back at the next call.
            covered_ = text[length];
            coveredAt_ = begin_ + length;
            covering_ = true;
            text[length] = '\0';
            const bool lastIsOlder = begin_ + length - 1 < fresh_;
            line.text = text;
            line.first = begin_ < fresh_ ? older_ : latest_;
            line.last = lastIsOlder ? older_ : latest_;
            line.arrivedUpTo = lastIsOlder ? olderUpTo_ : latestUpTo_;
            line.length = length;
            line.offset = consumed_;
            line.complete = lf != nullptr;
            begin_ += length;
            consumed_ += length;
            return kLine;
        }
        scanned = limit;
        Result r = fill(silence);
        if (r != kLine) {
            clear();
            return r;
        }
    }
}

size_t StampedReader::peek(const char **at) {
    restore();
    *at = buf_ + begin_;
    return end_ - begin_;
}

void StampedReader::skip(size_t length) {
    begin_ += length;
    consumed_ += length;
}

StampedReader::Result StampedReader::readLine(char *out, double silence, StampedLine &line) {
    Result r = nextLine(silence, line);
    if (r != kLine) {
        out[0] = '\0';
        return r;
    }
    memcpy(out, line.text, line.length + 1);
    line.text = out;
    return r;
}

}  // namespace scip

/*
 * Drives a serial line with bare write and read calls on one descriptor, held from construction to
 * destruction. A caller sends a command, then waits either for a byte count or for a number of
 * reply ends; both reply-end methods share one loop and differ in whether the text is kept. Calls
 * interrupted by a signal are retried.
 */
#include "PlainLine.h"
#include "RawLine.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <unistd.h>

namespace bench {

namespace {
// Bytes a read takes at once; a pty line discipline holds 4 KiB.
constexpr size_t kReadChunk = 4096;
}  // namespace

PlainLine::PlainLine(const std::string &path, int bitrate) {
    testsupport::LineSetup setup;
    setup.bps = bitrate;
    // Tenths of a second, counted for each read, so it bounds a silence and not the length of a
    // whole reply.
    setup.readTimeoutTenths = 5;
    fd_ = testsupport::openRawLine(path, setup);
}

PlainLine::~PlainLine() { close(fd_); }

bool PlainLine::send(const std::string &text) {
    size_t done = 0;
    while (done < text.size()) {
        // A write may take only part of the text, so the next one resumes at done.
        ssize_t n = write(fd_, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool PlainLine::receive(size_t bytes) {
    char buf[kReadChunk];
    while (bytes > 0) {
        ssize_t n = read(fd_, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        // Capped because a read can bring more than is still wanted, and the unsigned count would
        // wrap below zero.
        bytes -= static_cast<size_t>(n) < bytes ? static_cast<size_t>(n) : bytes;
    }
    return true;
}

std::string PlainLine::receiveReplies(int replies) {
    std::string text;
    if (!readReplies(replies, &text))
        throw std::runtime_error("plain line: the sensor fell silent before its reply ended");
    return text;
}

bool PlainLine::receiveReplyEnds(int replies) { return readReplies(replies, nullptr); }

bool PlainLine::readReplies(int replies, std::string *keep) {
    int ends = 0;
    bool lastWasLineFeed = false;  // the byte before this chunk, across reads
    char buf[kReadChunk];
    while (ends < replies) {
        ssize_t n = read(fd_, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        const char *end = buf + n;
        const char *at = buf;
        // Stops at the last reply end asked for: bytes after it belong to
        // no reply of this call (none come in these benchmarks).
        while (ends < replies) {
            const char *lf = static_cast<const char *>(memchr(at, '\n', static_cast<size_t>(end - at)));
            if (lf == nullptr) {
                lastWasLineFeed = false;
                break;
            }
            // A pair of line feeds may be split between reads: after a chunk ending in one, a line
            // feed at the start of the next completes the reply end.
            const bool previousIsLineFeed = lf == buf ? lastWasLineFeed : lf[-1] == '\n';
            if (previousIsLineFeed) ++ends;
            at = lf + 1;
            lastWasLineFeed = at == end;
            if (at == end) break;
        }
        if (keep != nullptr) keep->append(buf, static_cast<size_t>(n));
    }
    return true;
}

}  // namespace bench

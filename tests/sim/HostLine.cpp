/*
 * Drives one end of a serial line through a single descriptor and cuts the incoming bytes into
 * text lines. Bytes read beyond a line feed wait in pending_ for the next readLine, on which
 * readReply is built. readUntilQuiet takes those waiting bytes first, while readOnce goes straight
 * to the descriptor and ignores them.
 */
#include "HostLine.h"

#include "RawLine.h"

#include <cerrno>
#include <poll.h>
#include <stdexcept>
#include <unistd.h>

HostLine::HostLine(const std::string &path, int bitrate) {
    testsupport::LineSetup setup;
    setup.bps = bitrate;
    setup.nonBlocking = true;
    fd_ = testsupport::openRawLine(path, setup);
}

HostLine::~HostLine() { close(fd_); }

void HostLine::setSpeed(int bitrate) {
    testsupport::LineSetup setup;
    setup.bps = bitrate;
    testsupport::setRawLine(fd_, setup);
}

void HostLine::send(const std::string &text) {
    // A partial write counts as a failure; the rest is not retried.
    if (write(fd_, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        throw std::runtime_error("write");
}

std::optional<std::string> HostLine::readLine(int timeoutMs) {
    for (;;) {
        size_t lf = pending_.find('\n');
        if (lf != std::string::npos) {
            std::string line = pending_.substr(0, lf + 1);
            pending_.erase(0, lf + 1);
            return line;
        }
        pollfd p{fd_, POLLIN, 0};
        // The timeout applies to each wait for more bytes. A partial line stays in pending_, so a
        // later call can complete it.
        if (poll(&p, 1, timeoutMs) <= 0) return std::nullopt;
        char buf[512];
        ssize_t n = read(fd_, buf, sizeof buf);
        if (n <= 0) return std::nullopt;
        pending_.append(buf, static_cast<size_t>(n));
    }
}

std::vector<std::string> HostLine::readReply(int timeoutMs) {
    std::vector<std::string> lines;
    while (auto line = readLine(timeoutMs)) {
        lines.push_back(*line);
        if (*line == "\n") break;
    }
    return lines;
}

std::string HostLine::readUntilQuiet(int quietMs) {
    std::string all;
    // The swap also empties pending_, so these bytes are not delivered twice.
    all.swap(pending_);
    for (;;) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, quietMs) <= 0) return all;
        char buf[512];
        ssize_t n = read(fd_, buf, sizeof buf);
        if (n <= 0) return all;
        all.append(buf, static_cast<size_t>(n));
    }
}

int HostLine::readOnce(int timeoutMs, int &error) {
    pollfd p{fd_, POLLIN, 0};
    poll(&p, 1, timeoutMs);
    char buf[64];
    // A successful read leaves errno as it was, so it is cleared first and `error` is 0 unless the
    // read fails.
    errno = 0;
    int n = static_cast<int>(read(fd_, buf, sizeof buf));
    error = errno;
    return n;
}

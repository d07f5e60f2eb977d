/*
 * Moves raw bytes over the master side of a pty for a test: the constructor makes it blocking,
 * send() loops until all is written, and receive() collects until a pause.
 */
#include "PtyPeer.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <unistd.h>

namespace testsupport {

PtyPeer::PtyPeer() {
    // The test writes as a plain program would: a full line blocks it.
    const int flags = fcntl(pty_.master(), F_GETFL);
    if (flags < 0 || fcntl(pty_.master(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        throw std::runtime_error("cannot make the pty master blocking");
}

void PtyPeer::send(const std::string &bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(pty_.master(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A write may take only part: of 10 bytes with 4 taken, the next pass starts at offset 4.
        if (n <= 0) throw std::runtime_error("write to the pty master failed");
        done += static_cast<size_t>(n);
    }
}

std::string PtyPeer::receive(int quietMs) {
    std::string got;
    pollfd pfd{pty_.master(), POLLIN, 0};
    // The timeout starts anew for each poll, so quietMs bounds the gap between bytes and not the
    // whole call.
    while (poll(&pfd, 1, quietMs) > 0 && (pfd.revents & POLLIN)) {
        char buf[512];
        ssize_t n = read(pty_.master(), buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, static_cast<size_t>(n));
    }
    return got;
}

}  // namespace testsupport

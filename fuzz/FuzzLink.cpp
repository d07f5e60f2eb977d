#include "FuzzLink.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace fuzzing {

namespace {

// Writes as much of the reply as the socket takes without blocking.
void writeReply(int fd, const std::string &reply) {
    size_t size = reply.size() < kMaxReplyBytes ? reply.size() : kMaxReplyBytes;
    const char *data = reply.data();
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n <= 0) return;
        data += n;
        size -= static_cast<size_t>(n);
    }
}

}  // namespace

FuzzLink::FuzzLink(const std::string &reply, int version, int state) {
    quietConsole();
    int fds[2];
    require(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0, "socketpair failed");
    peer_ = fds[1];
    fcntl(peer_, F_SETFL, O_NONBLOCK);
    writeReply(peer_, reply);
    shutdown(peer_, SHUT_WR);
    port_.stream = fdopen(fds[0], "r+");
    require(port_.stream != nullptr, "fdopen failed");
    port_.version = version;
    port_.state = state;
}

FuzzLink::~FuzzLink() {
    fclose(port_.stream);
    close(peer_);
}

void quietConsole() {
    static bool done = false;
    if (done) return;
    done = true;
    if (getenv("RF_FUZZ_VERBOSE") != nullptr) return;
    // The library writes through the stdout and stderr streams; pointing
    // them elsewhere leaves descriptor 2, where crash reports go, untouched.
    FILE *sink = fopen("/dev/null", "w");
    require(sink != nullptr, "cannot open /dev/null");
    stdout = sink;
    stderr = sink;
}

void require(bool condition, const char *what) {
    if (condition) return;
    static const char kPrefix[] = "fuzz contract broken: ";
    (void)!write(2, kPrefix, sizeof kPrefix - 1);
    (void)!write(2, what, strlen(what));
    (void)!write(2, "\n", 1);
    abort();
}

}  // namespace fuzzing

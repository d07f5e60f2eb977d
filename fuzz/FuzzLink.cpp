/*
 * Builds a library handle on one end of a socket pair and plays the sensor from the other, either
 * writing the reply before the constructor returns or feeding it from a thread. Both constructors
 * call open() first, since sending needs peer_. The sender thread shares peer_ and done_ with the
 * object, so the destructor sets done_ and joins before it closes either end. Failed setup steps
 * and broken contracts end in require(), which aborts.
 */
#include "FuzzLink.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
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
        // A full queue ends the reply here too: the peer is non-blocking, so write returns -1
        // instead of waiting.
        if (n <= 0) return;
        data += n;
        size -= static_cast<size_t>(n);
    }
}

}  // namespace

void FuzzLink::open(int version, int state) {
    quietConsole();
    int fds[2];
    require(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0, "socketpair failed");
    peer_ = fds[1];
    fcntl(peer_, F_SETFL, O_NONBLOCK);
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    // From here the stream owns fds[0], so the destructor's fclose closes that end and only peer_
    // needs its own close.
    port_.stream = fdopen(fds[0], "r+");
    require(port_.stream != nullptr, "fdopen failed");
    port_.version = version;
    port_.state = state;
}

FuzzLink::FuzzLink(const std::string &reply, int version, int state) {
    open(version, state);
    writeReply(peer_, reply);
    // Only the sending direction is shut, so the library can still write its commands to the peer.
    shutdown(peer_, SHUT_WR);
}

FuzzLink::FuzzLink(const std::string &reply, int version, int state, const Pacing &pacing) {
    open(version, state);
    // The thread may outlive the constructor's arguments, so it captures copies of the reply and
    // the pacing.
    sender_ = std::thread([this, reply, pacing] { sendPaced(reply, pacing); });
}

FuzzLink::~FuzzLink() {
    done_ = true;
    if (sender_.joinable()) sender_.join();
    fclose(port_.stream);
    close(peer_);
}

void FuzzLink::sendPaced(std::string reply, Pacing pacing) {
    using Clock = std::chrono::steady_clock;
    const auto limit = Clock::now() + std::chrono::duration<double>(kSenderLimitSeconds);
    auto over = [&] { return done_ || Clock::now() >= limit; };
    // Waits in short steps, so that the end of the call ends the wait.
    auto pause = [&](int ms) {
        const auto until = Clock::now() + std::chrono::milliseconds(ms);
        while (!over() && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };
    auto send = [&](const char *data, size_t size) {
        while (size > 0 && !over()) {
            ssize_t n = write(peer_, data, size);
            if (n > 0) {
                data += n;
                size -= static_cast<size_t>(n);
                continue;
            }
            // A full queue or an interrupted write is retried; any other error gives up this send
            // only, and the caller goes on.
            if (n < 0 && errno != EAGAIN && errno != EINTR) return;
            pollfd pfd{peer_, POLLOUT, 0};
            poll(&pfd, 1, 10);  // the library is not reading: its queue is full
        }
    };
    size_t at = 0;
    for (const auto &piece : pacing.pieces) {
        if (at >= reply.size()) break;
        // The last piece is cut to what is left: a 10-byte reply with pieces of 6 and 8 goes out
        // as 6 and 4.
        const size_t n = piece.first < reply.size() - at ? piece.first : reply.size() - at;
        send(reply.data() + at, n);
        at += n;
        pause(piece.second);
    }
    // Bytes that the pieces did not cover follow in one go, without a pause.
    if (at < reply.size()) send(reply.data() + at, reply.size() - at);
    while (!pacing.tail.empty() && !over()) {
        send(pacing.tail.data(), pacing.tail.size());
        pause(pacing.tailPauseMs);
    }
    shutdown(peer_, SHUT_WR);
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
    // These writes bypass stderr, which quietConsole() may have pointed at /dev/null.
    static const char kPrefix[] = "fuzz contract broken: ";
    (void)!write(2, kPrefix, sizeof kPrefix - 1);
    (void)!write(2, what, strlen(what));
    (void)!write(2, "\n", 1);
    abort();
}

}  // namespace fuzzing

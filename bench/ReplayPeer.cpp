#include "ReplayPeer.h"
#include "Paired.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace bench {

namespace {
// Every wait of the peer ends this often to look at the stop request.
constexpr int kWaitSliceMs = 100;
}  // namespace

ReplayPeer::ReplayPeer(std::vector<std::string> replies) : replies_(std::move(replies)) {
    thread_ = std::thread([this] { serve(); });
}

ReplayPeer::~ReplayPeer() {
    stopping_ = true;
    thread_.join();
}

double ReplayPeer::cpuSeconds() { return threadCpuSeconds(thread_.native_handle()); }

void ReplayPeer::serve() {
    while (readCommand()) {
        for (const std::string &reply : replies_)
            if (!writeReply(reply)) return;
    }
}

// False when the peer is to stop or the line failed.
bool ReplayPeer::waitFor(short events) {
    for (;;) {
        if (stopping_) return false;
        pollfd fd{pty_.master(), events, 0};
        int n = poll(&fd, 1, kWaitSliceMs);
        if (n < 0 && errno != EINTR) return false;
        if (n <= 0) continue;
        if (fd.revents & (POLLERR | POLLNVAL)) return false;
        if (fd.revents & events) return true;
    }
}

// Takes bytes up to the end of one command line (the host sends one
// command and waits for its reply). Empty lines, which hosts send to end a
// partial command, are no command.
bool ReplayPeer::readCommand() {
    bool sawText = false;
    for (;;) {
        if (!waitFor(POLLIN)) return false;
        char buf[256];
        ssize_t n = read(pty_.master(), buf, sizeof buf);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (n <= 0) return false;
        for (ssize_t i = 0; i < n; ++i) {
            if (buf[i] != '\n')
                sawText = true;
            else if (sawText)
                return true;
        }
    }
}

bool ReplayPeer::writeReply(const std::string &reply) {
    size_t done = 0;
    while (done < reply.size()) {
        ssize_t n = write(pty_.master(), reply.data() + done, reply.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) {
            if (!waitFor(POLLOUT)) return false;
            continue;
        }
        return false;
    }
    return true;
}

}  // namespace bench

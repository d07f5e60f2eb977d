/*
 * Plays the sensor on a thread of its own, one tick at a time: take in what the host wrote, act on
 * its complete lines, send the next piece of the unit, sleep. Atomic flags carry the stop request
 * in and the sight of "QT" out.
 */
#include "EndlessSender.h"

#include <cerrno>
#include <chrono>
#include <poll.h>
#include <unistd.h>

namespace robust {

EndlessSender::EndlessSender(testsupport::PtyPeer &peer, EndlessScript script)
    : peer_(peer), script_(std::move(script)) {
    // Started in the body, when every member run() uses has been initialised.
    thread_ = std::thread([this] { run(); });
}

EndlessSender::~EndlessSender() {
    // Must come before the join, which would otherwise wait for the hard limit.
    done_ = true;
    thread_.join();
}

void EndlessSender::run() {
    using Clock = std::chrono::steady_clock;
    const auto limit = Clock::now() + std::chrono::seconds(kHardLimitSeconds);
    std::string received;
    bool sending = !script_.head;
    size_t at = 0;  // position in the unit
    while (!done_ && Clock::now() < limit) {
        // What the host wrote: the first command line, or "QT".
        pollfd pfd{peer_.master(), POLLIN, 0};
        while (poll(&pfd, 1, 0) > 0 && (pfd.revents & POLLIN)) {
            char buf[256];
            ssize_t n = read(peer_.master(), buf, sizeof buf);
            if (n <= 0) break;
            received.append(buf, static_cast<size_t>(n));
        }
        // A command without its line feed yet stays in the buffer for a later tick.
        for (size_t end; (end = received.find('\n')) != std::string::npos; received.erase(0, end + 1)) {
            const std::string line = received.substr(0, end + 1);
            if (line == "QT\n") {
                stopSeen_ = true;
                if (script_.obeysStop) {
                    sending = false;
                    peer_.send("QT\n00P\n\n");
                }
            } else if (line != "\n" && !sending && !stopSeen_ && script_.head) {
                // Sent at most once: afterwards either sending or stopSeen_ bars this branch.
                peer_.send(script_.head(line));
                sending = true;
            }
        }
        if (sending) {
            const size_t n = script_.bytesPerTick == 0 ? script_.unit.size() : script_.bytesPerTick;
            std::string chunk;
            // The position carries over between ticks: unit "abc" at 2 bytes a tick goes out as
            // "ab", "ca", "bc".
            for (size_t i = 0; i < n; ++i, at = (at + 1) % script_.unit.size()) chunk += script_.unit[at];
            peer_.send(chunk);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(script_.tickMs));
    }
}

}  // namespace robust

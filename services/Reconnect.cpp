/*
 * Turns the outcomes of connection attempts into one message per change and a growing wait between
 * attempts. It takes no lock, so connected() and failed() have to be called from one thread at a
 * time.
 */
#include "Reconnect.h"

#include <algorithm>
#include <cstdio>

namespace services {

namespace {

constexpr std::chrono::milliseconds kFirstDelay(100);

}  // namespace

Reconnect::Reconnect(std::string what, Say say) : what_(std::move(what)), say_(std::move(say)), delay_(kFirstDelay) {}

void Reconnect::connected() {
    if (everConnected_) {
        ++reconnections_;
        const double away = std::chrono::duration<double>(std::chrono::steady_clock::now() - lostAt_).count();
        char seconds[32];
        snprintf(seconds, sizeof seconds, "%.1f", away);
        say_(what_ + " is back after " + seconds + " s");
    } else {
        say_("connected to " + what_);
    }
    connected_ = true;
    everConnected_ = true;
    toldFailure_ = false;
    delay_ = kFirstDelay;
}

std::chrono::milliseconds Reconnect::failed(const std::string &reason) {
    // The first failure of a working link starts the outage's clock and the backoff afresh;
    // toldFailure_ keeps the later ones silent.
    if (connected_) {
        connected_ = false;
        lostAt_ = std::chrono::steady_clock::now();
        delay_ = kFirstDelay;
        say_("lost " + what_ + ": " + reason + "; trying again until it is back");
        toldFailure_ = true;
    } else if (!toldFailure_) {
        lostAt_ = std::chrono::steady_clock::now();
        say_("cannot reach " + what_ + " yet: " + reason + "; trying again until it is there");
        toldFailure_ = true;
    }
    // The wait is taken before the doubling: 100 ms, 200 ms, then 250 because 400 is capped.
    const std::chrono::milliseconds wait = delay_;
    delay_ = std::min(delay_ * 2, kLongestDelay);
    return wait;
}

}  // namespace services

// The state of a link to the services, and what is said about it: each
// change once, never every failed attempt; attempts spaced by a backoff.
#ifndef RANGEFINDER_SERVICES_RECONNECT_H
#define RANGEFINDER_SERVICES_RECONNECT_H

#include <chrono>
#include <functional>
#include <string>

namespace services {

using Say = std::function<void(const std::string &line)>;

class Reconnect {
public:
    // `what` names the link in messages, e.g. "channel 'front'". The wait
    // between attempts doubles from 0.1 s up to kLongestDelay.
    Reconnect(std::string what, Say say);

    // Each attempt is itself a call bounded by its time-out, so a short
    // wait between them finds a healed link soon and costs the services
    // little.
    static constexpr std::chrono::milliseconds kLongestDelay{250};

    // After a successful (re)connection.
    void connected();
    // After a failed attempt while not connected, or when a connected link
    // fails; returns how long to wait before the next attempt.
    std::chrono::milliseconds failed(const std::string &reason);

    bool isConnected() const { return connected_; }
    unsigned reconnections() const { return reconnections_; }

private:
    std::string what_;
    Say say_;
    bool connected_ = false;
    bool everConnected_ = false;
    bool toldFailure_ = false;
    unsigned reconnections_ = 0;
    std::chrono::milliseconds delay_;
    std::chrono::steady_clock::time_point lostAt_;
};

}  // namespace services

#endif

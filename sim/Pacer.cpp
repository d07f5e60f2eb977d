#include "Pacer.h"

#include <algorithm>
#include <cerrno>

namespace sim {

namespace {
constexpr long long kNsPerSecond = 1000000000LL;
// Lagging behind the deadline by more than this means the host stopped
// reading; the lost time is not made up by a burst.
constexpr long long kMaxLagNs = 50000000LL;

long long toNs(const timespec &t) { return static_cast<long long>(t.tv_sec) * kNsPerSecond + t.tv_nsec; }

timespec now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t;
}
}  // namespace

void Pacer::restart(int rate) {
    rate_ = rate > 0 ? rate : 19200;
    start_ = now();
    bytes_ = 0;
}

size_t Pacer::chunk() const { return std::clamp<size_t>(static_cast<size_t>(rate_) / 5000, 4, 64); }

void Pacer::holdFor(size_t n) {
    auto deadlineOf = [this](unsigned long long bytes) {
        return toNs(start_) + static_cast<long long>(bytes * 10ULL * kNsPerSecond / static_cast<unsigned>(rate_));
    };
    long long deadline = deadlineOf(bytes_ + n);
    if (toNs(now()) > deadline + kMaxLagNs) {
        restart(rate_);
        deadline = deadlineOf(n);
    }
    timespec until{static_cast<time_t>(deadline / kNsPerSecond), static_cast<long>(deadline % kNsPerSecond)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}

}  // namespace sim

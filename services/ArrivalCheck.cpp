#include "ArrivalCheck.h"

#include <algorithm>

namespace services {

namespace {

// How much one interval moves the period's estimate.
constexpr double kPeriodWeight = 0.1;

}  // namespace

ArrivalCheck::ArrivalCheck(double maxAge) : maxAge_(maxAge) {}

double ArrivalCheck::maxAge() const {
    if (maxAge_ >= 0) return maxAge_;
    if (period_ <= 0) return kFirstMaxAge;
    return std::max(kPeriodsOfAge * period_, kLeastAutoMaxAge);
}

void ArrivalCheck::learnPeriod(double interval) {
    if (interval <= 0 || interval > 10) return;  // a clock step, or a publisher that paused
    period_ = period_ <= 0 ? interval : period_ + kPeriodWeight * (interval - period_);
}

ArrivalCheck::Seen ArrivalCheck::check(const ReceivedScan &received, double now) {
    const cli::Scan &scan = received.scan;
    // A Laserdata carries no sequence number; its time alone orders it.
    const bool numbered = received.type == EventType::Scan;
    Seen seen{Verdict::take};
    if (any_) {
        // Two scans one read of the line brought may share a time.
        const bool older = numbered ? scan.sequence <= lastSequence_ : scan.hostTime < lastTime_;
        // A publisher that started again numbers from 0 with later times.
        const bool restarted = numbered && older && scan.hostTime > lastTime_;
        if (older && !restarted) {
            ++counts_.outOfOrder;
            return {Verdict::outOfOrder};
        }
        if (numbered && !restarted) {
            const uint64_t steps = scan.sequence - lastSequence_;
            seen.missingBefore = steps - 1;
            counts_.lostUpstream += seen.missingBefore;
            learnPeriod((scan.hostTime - lastTime_) / static_cast<double>(steps));
        } else if (!numbered) {
            learnPeriod(scan.hostTime - lastTime_);
        }
    }
    any_ = true;
    lastSequence_ = scan.sequence;
    lastTime_ = scan.hostTime;

    const double delay = now - scan.hostTime;
    if (!anyDelay_ || delay < leastDelay_) {
        leastDelay_ = delay;
        anyDelay_ = true;
    }
    seen.late = delay - leastDelay_;
    const double limit = maxAge();
    if (limit > 0 && seen.late > limit) {
        ++counts_.stale;
        seen.verdict = Verdict::stale;
        return seen;
    }
    ++counts_.taken;
    return seen;
}

}  // namespace services

// What a subscriber makes of each scan as it arrives, before it queues it:
// gaps in the sequence numbers are scans lost upstream (at the sensor, the
// publisher, the channel or the wire: anywhere before this process), a scan
// older than the last one taken is out of order and dropped, and one that
// comes later than the allowed age is dropped as stale. The subscriber's
// own drops (its queue full) are not seen here and are counted apart.
#ifndef RANGEFINDER_SERVICES_ARRIVALCHECK_H
#define RANGEFINDER_SERVICES_ARRIVALCHECK_H

#include "ScanEvent.h"

#include <cstdint>

namespace services {

struct ArrivalCounts {
    uint64_t taken = 0;         // passed on
    uint64_t lostUpstream = 0;  // missing from the sequence
    uint64_t outOfOrder = 0;    // older than one taken before it: dropped
    uint64_t stale = 0;         // older than the allowed age: dropped
};

class ArrivalCheck {
public:
    // `maxAge` in seconds: 0 keeps every scan however late, negative allows
    // kPeriodsOfAge scan periods as the scans' own times show them (and
    // kFirstMaxAge until two scans have shown it).
    explicit ArrivalCheck(double maxAge);

    enum class Verdict {
        take,
        outOfOrder,
        stale,
    };

    struct Seen {
        Verdict verdict;
        uint64_t missingBefore = 0;  // a gap that opened just before this scan
        double late = 0;             // seconds beyond the quickest scan's delay
    };

    // `now` is this host's clock, seconds since the Epoch.
    Seen check(const ReceivedScan &scan, double now);

    const ArrivalCounts &counts() const { return counts_; }
    // The time between scans as their own stamps show it; 0 until known.
    double period() const { return period_; }
    // The age beyond which a scan is stale now; 0: none.
    double maxAge() const;

    static constexpr double kPeriodsOfAge = 5;
    static constexpr double kFirstMaxAge = 1.0;
    static constexpr double kLeastAutoMaxAge = 0.5;

private:
    void learnPeriod(double interval);

    const double maxAge_;
    ArrivalCounts counts_;
    bool any_ = false;
    uint64_t lastSequence_ = 0;
    double lastTime_ = 0;
    double period_ = 0;
    // The least lateness seen (arrival less the scan's time): what the two
    // hosts' clocks differ by plus the quickest trip, so a scan's age is
    // measured from there, whatever the clocks' offset.
    bool anyDelay_ = false;
    double leastDelay_ = 0;
};

}  // namespace services

#endif

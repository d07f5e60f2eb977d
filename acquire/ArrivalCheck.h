// What a subscriber makes of each scan as it arrives, before it queues it,
// whichever way the scans came (the Event Service, DDS): gaps in the
// sequence numbers are scans lost upstream (at the sensor, the publisher,
// the channel or the wire: anywhere before this process), a scan older
// than the last one taken is out of order and dropped, and one that comes
// later than the allowed age is dropped as stale. The subscriber's own
// drops (its queue full) are not seen here and are counted apart.
//
// A number at or below the last one taken is a publisher that started
// again when the scan's own time is later than the last one's; otherwise it
// is a late or repeated scan, dropped. Only when such older scans come on
// their own, in an order of their own, with no scan in order among them,
// for kRestartRun scans and kRestartSeconds, are they a publisher started
// again with a clock behind the old one's (another host, a clock set back),
// taken from there. A restart measures the scans' delay afresh.
#ifndef RANGEFINDER_ACQUIRE_ARRIVALCHECK_H
#define RANGEFINDER_ACQUIRE_ARRIVALCHECK_H

#include "Scan.h"

#include <chrono>
#include <cstdint>
#include <string>

namespace cli {

struct ArrivalCounts {
    uint64_t taken = 0;         // passed on
    uint64_t lostUpstream = 0;  // missing from the sequence
    uint64_t outOfOrder = 0;    // older than one taken before it: dropped
    uint64_t stale = 0;         // older than the allowed age: dropped
    uint64_t restarts = 0;      // times the publisher started again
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
        bool restart = false;        // the publisher started again with this scan
    };

    // `numbered`: the scan carries a sequence number (without one, its time
    // alone orders it, and there are no gaps). `now` is this host's clock,
    // seconds since the Epoch.
    Seen check(const Scan &scan, bool numbered, double now);

    const ArrivalCounts &counts() const { return counts_; }
    // The time between scans as their own stamps show it; 0 until known.
    double period() const { return period_; }
    // The age beyond which a scan is stale now; 0: none.
    double maxAge() const;

    static constexpr double kPeriodsOfAge = 5;
    static constexpr double kFirstMaxAge = 1.0;
    static constexpr double kLeastAutoMaxAge = 0.5;
    static constexpr uint64_t kRestartRun = 5;
    static constexpr double kRestartSeconds = 1.0;

private:
    void learnPeriod(double interval);
    // An older scan: true when it completes a run of older scans long
    // enough to be a new publisher's.
    bool continuesRun(const Scan &scan, bool numbered, double now);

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
    // Older scans in an order of their own, since the last one taken.
    uint64_t runLength_ = 0;
    uint64_t runSequence_ = 0;
    double runTime_ = 0;
    double runSince_ = 0;
};

// The lines a subscriber says about gaps and stale scans as they happen:
// at most one each kPeriod, what came in between gathered into the next.
class ArrivalNews {
public:
    static constexpr std::chrono::milliseconds kPeriod{1000};

    // The line to say now about `seen` (of the scan numbered `sequence`),
    // empty for none.
    std::string note(const ArrivalCheck::Seen &seen, uint64_t sequence, const ArrivalCheck &check,
                     std::chrono::steady_clock::time_point now);

private:
    uint64_t untoldMissing_ = 0;
    uint64_t untoldStale_ = 0;
    double lastLate_ = 0;
    bool said_ = false;
    std::chrono::steady_clock::time_point lastLine_{};
};

// The counts of a closing or --stats line, in the same words whichever way
// the scans came: "N lost upstream (gaps in the sequence), N dropped as
// older than the allowed age, N dropped as out of order".
std::string arrivalText(const ArrivalCounts &counts);
// ", N publisher restarts": the end of those lines.
std::string restartsText(const ArrivalCounts &counts);

// This host's clock as ArrivalCheck::check() takes it.
double wallClockSeconds();

}  // namespace cli

#endif

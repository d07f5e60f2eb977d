/*
 * Judges each scan on arrival by its number, its own time and this host's clock, and words what
 * was lost or dropped. check() settles the order first, then learns the period, and last measures
 * lateness against the least delay seen. A scan dropped as out of order changes only its count and
 * the run of older scans, while a stale one still moves the reference on. ArrivalNews takes each
 * result and gathers gaps and stale drops until a line is due.
 */
#include "ArrivalCheck.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

namespace cli {

namespace {

// How much one interval moves the period's estimate.
constexpr double kPeriodWeight = 0.1;

}  // namespace

ArrivalCheck::ArrivalCheck(double maxAge) : maxAge_(maxAge) {}

double ArrivalCheck::maxAge() const {
    if (maxAge_ >= 0) return maxAge_;
    if (period_ <= 0) return kFirstMaxAge;
    // The floor keeps fast scanners from too tight a limit: a period of 0.025 s would allow 0.125
    // s and gets 0.5 s, while 0.2 s allows 1 s.
    return std::max(kPeriodsOfAge * period_, kLeastAutoMaxAge);
}

void ArrivalCheck::learnPeriod(double interval) {
    if (interval <= 0 || interval > 10) return;  // a clock step, or a publisher that paused
    // The first interval is taken whole; later ones move the estimate a tenth of the way, so 0.1 s
    // followed by 0.2 s gives 0.11 s.
    period_ = period_ <= 0 ? interval : period_ + kPeriodWeight * (interval - period_);
}

// Late scans come among the ones in order, which end their run; a new
// publisher's replace them, and keep coming.
bool ArrivalCheck::continuesRun(const Scan &scan, bool numbered, double now) {
    // Equal times may follow each other, but equal numbers may not, so a repeated scan starts a
    // new run with itself as the first.
    const bool follows =
        runLength_ > 0 && scan.hostTime >= runTime_ && (!numbered || scan.sequence > runSequence_);
    if (!follows) {
        runLength_ = 0;
        runSince_ = now;
    }
    ++runLength_;
    runSequence_ = scan.sequence;
    runTime_ = scan.hostTime;
    // Both conditions must hold: five scans within 0.1 s are not enough, nor are two that lie a
    // second apart.
    return runLength_ >= kRestartRun && now - runSince_ >= kRestartSeconds;
}

ArrivalCheck::Seen ArrivalCheck::check(const Scan &scan, bool numbered, double now) {
    Seen seen{Verdict::take};
    if (any_) {
        // Two scans one read of the line brought may share a time.
        const bool older = numbered ? scan.sequence <= lastSequence_ : scan.hostTime < lastTime_;
        // A publisher that started again numbers from 0 with later times.
        seen.restart = numbered && older && scan.hostTime > lastTime_;
        if (older && !seen.restart) {
            seen.restart = continuesRun(scan, numbered, now);
            if (!seen.restart) {
                ++counts_.outOfOrder;
                return {Verdict::outOfOrder};
            }
        }
        // Neither a gap nor an interval is taken across a restart, since the difference would span
        // two numberings or clocks; the old period stays as the estimate.
        if (seen.restart) {
            ++counts_.restarts;
            anyDelay_ = false;  // perhaps another host, on a clock of its own
        } else if (numbered) {
            // At least 1 here, as the scan is not older. From 7 to 10 is 3 steps: 2 scans missing,
            // and a third of the time between them is one interval.
            const uint64_t steps = scan.sequence - lastSequence_;
            seen.missingBefore = steps - 1;
            counts_.lostUpstream += seen.missingBefore;
            learnPeriod((scan.hostTime - lastTime_) / static_cast<double>(steps));
        } else {
            learnPeriod(scan.hostTime - lastTime_);
        }
    }
    // Done before the test for staleness, so a scan dropped as stale is not counted again as a gap
    // by the next one.
    any_ = true;
    runLength_ = 0;
    lastSequence_ = scan.sequence;
    lastTime_ = scan.hostTime;

    const double delay = now - scan.hostTime;
    // The least is lowered before it is used, so lateness is never negative and the first scan, or
    // the first after a restart, has 0. With a least of 2.0 s, a delay of 2.7 s is 0.7 s late.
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

std::string ArrivalNews::note(const ArrivalCheck::Seen &seen, uint64_t sequence, const ArrivalCheck &check,
                              std::chrono::steady_clock::time_point now) {
    untoldMissing_ += seen.missingBefore;
    if (seen.verdict == ArrivalCheck::Verdict::stale) {
        ++untoldStale_;
        lastLate_ = seen.late;
    }
    // Counts held back here stay for a later call to tell; without one they remain unsaid.
    if ((untoldMissing_ == 0 && untoldStale_ == 0) || (said_ && now - lastLine_ < kPeriod)) return {};
    std::string line;
    char text[160];
    if (untoldMissing_ > 0) {
        snprintf(text, sizeof text, "%" PRIu64 " scans lost upstream before scan %" PRIu64 " (%" PRIu64 " in all)",
                 untoldMissing_, sequence, check.counts().lostUpstream);
        line += text;
    }
    if (untoldStale_ > 0) {
        snprintf(text, sizeof text,
                 "%" PRIu64 " scans dropped as older than %.2f s (the last %.1f s late; %" PRIu64 " in all)",
                 untoldStale_, check.maxAge(), lastLate_, check.counts().stale);
        if (!line.empty()) line += "; ";
        line += text;
    }
    untoldMissing_ = 0;
    untoldStale_ = 0;
    said_ = true;
    lastLine_ = now;
    return line;
}

std::string arrivalText(const ArrivalCounts &counts) {
    // Room for the words and three counts of 20 digits, the longest a uint64_t prints.
    char text[200];
    snprintf(text, sizeof text,
             "%" PRIu64 " lost upstream (gaps in the sequence), %" PRIu64 " dropped as older than the allowed age, %" PRIu64
             " dropped as out of order",
             counts.lostUpstream, counts.stale, counts.outOfOrder);
    return text;
}

std::string restartsText(const ArrivalCounts &counts) {
    return ", " + std::to_string(counts.restarts) + " publisher restarts";
}

double wallClockSeconds() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace cli

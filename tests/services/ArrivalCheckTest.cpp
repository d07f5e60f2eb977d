// What a subscriber makes of scans as they arrive: gaps, order, age.
#include <ArrivalCheck.h>

#include <gtest/gtest.h>

namespace {

using services::ArrivalCheck;
using Verdict = services::ArrivalCheck::Verdict;

services::ReceivedScan numbered(uint64_t sequence, double hostTime) {
    services::ReceivedScan scan;
    scan.scan.sequence = sequence;
    scan.scan.hostTime = hostTime;
    return scan;
}

struct Arrival {
    uint64_t sequence;
    double hostTime;  // the scan's own time
    double now;       // when it arrives
    Verdict verdict;
    uint64_t missingBefore;
};

struct Story {
    const char *what;
    double maxAge;
    std::vector<Arrival> arrivals;
    services::ArrivalCounts counts;  // at the end
};

TEST(ArrivalCheck, CountsGapsDropsScansOutOfOrderOrTooLateAndTakesTheRest) {
    const Story stories[] = {
        {"a run without gaps", 0,
         {{0, 10.0, 10.01, Verdict::take, 0}, {1, 10.1, 10.11, Verdict::take, 0}, {2, 10.2, 10.21, Verdict::take, 0}},
         {3, 0, 0, 0}},
        {"gaps are counted as they open", 0,
         {{5, 10.0, 10.0, Verdict::take, 0}, {9, 10.4, 10.4, Verdict::take, 3}, {10, 10.5, 10.5, Verdict::take, 0},
          {20, 11.5, 11.5, Verdict::take, 9}},
         {4, 12, 0, 0}},
        // A late push that arrives after newer ones, and a duplicate.
        {"older scans after newer ones are dropped", 0,
         {{0, 10.0, 10.0, Verdict::take, 0}, {2, 10.2, 10.2, Verdict::take, 1}, {1, 10.1, 23.0, Verdict::outOfOrder, 0},
          {2, 10.2, 10.3, Verdict::outOfOrder, 0}, {3, 10.3, 10.3, Verdict::take, 0}},
         {3, 1, 2, 0}},
        {"a publisher started again numbers from 0 with later times", 0,
         {{500, 10.0, 10.0, Verdict::take, 0}, {0, 20.0, 20.0, Verdict::take, 0}, {1, 20.1, 20.1, Verdict::take, 0}},
         {3, 0, 0, 0}},
        // Ages count from the quickest scan's delay: here the clocks differ
        // by 100 s, and that alone makes no scan stale.
        {"scans later than the allowed age are dropped, and still close their gap", 0.5,
         {{0, 10.0, 110.0, Verdict::take, 0}, {1, 10.1, 110.1, Verdict::take, 0}, {2, 10.2, 140.0, Verdict::stale, 0},
          {4, 10.4, 140.0, Verdict::stale, 1}, {5, 40.0, 140.0, Verdict::take, 0}},
         {3, 1, 0, 2}},
        {"0 keeps every scan however late", 0,
         {{0, 10.0, 10.0, Verdict::take, 0}, {1, 10.1, 70.0, Verdict::take, 0}},
         {2, 0, 0, 0}},
    };
    for (const Story &story : stories) {
        SCOPED_TRACE(story.what);
        ArrivalCheck check(story.maxAge);
        for (const Arrival &a : story.arrivals) {
            const ArrivalCheck::Seen seen = check.check(numbered(a.sequence, a.hostTime), a.now);
            EXPECT_EQ(seen.verdict, a.verdict) << "scan " << a.sequence;
            EXPECT_EQ(seen.missingBefore, a.missingBefore) << "scan " << a.sequence;
        }
        EXPECT_EQ(check.counts().taken, story.counts.taken);
        EXPECT_EQ(check.counts().lostUpstream, story.counts.lostUpstream);
        EXPECT_EQ(check.counts().outOfOrder, story.counts.outOfOrder);
        EXPECT_EQ(check.counts().stale, story.counts.stale);
    }
}

TEST(ArrivalCheck, TheDefaultAgeIsAFewScanPeriodsAsTheScansTimesShowThem) {
    ArrivalCheck check(-1);
    EXPECT_EQ(check.maxAge(), ArrivalCheck::kFirstMaxAge);
    // 40 scans a second, every second one lost on the way.
    for (uint64_t i = 0; i < 100; i += 2) check.check(numbered(i, 100 + i * 0.025), 100 + i * 0.025 + 0.002);
    EXPECT_NEAR(check.period(), 0.025, 1e-9);
    EXPECT_DOUBLE_EQ(check.maxAge(), ArrivalCheck::kLeastAutoMaxAge);  // 5 periods are less
    // At 5 scans a second, five periods are a second.
    ArrivalCheck slow(-1);
    for (uint64_t i = 0; i < 20; ++i) slow.check(numbered(i, 100 + i * 0.2), 100 + i * 0.2);
    EXPECT_NEAR(slow.maxAge(), 1.0, 1e-9);
    EXPECT_EQ(slow.check(numbered(20, 104.0), 104.8).verdict, Verdict::take);
    EXPECT_EQ(slow.check(numbered(21, 104.2), 105.4).verdict, Verdict::stale);
}

TEST(ArrivalCheck, LaserdataIsOrderedByItsTimeAloneAndHasNoGaps) {
    ArrivalCheck check(0);
    services::ReceivedScan a, b, old;
    a.type = b.type = old.type = services::EventType::Laserdata;
    a.scan.hostTime = 10.0;
    b.scan.hostTime = 10.5;
    old.scan.hostTime = 10.2;
    EXPECT_EQ(check.check(a, 10.0).verdict, Verdict::take);
    EXPECT_EQ(check.check(b, 10.5).verdict, Verdict::take);
    EXPECT_EQ(check.check(old, 11.0).verdict, Verdict::outOfOrder);
    // Two scans of one read of the line may share a time: both are taken.
    services::ReceivedScan twin = b;
    EXPECT_EQ(check.check(twin, 11.0).verdict, Verdict::take);
    EXPECT_EQ(check.counts().lostUpstream, 0u);
}

}  // namespace

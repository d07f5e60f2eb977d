// What a subscriber makes of scans as they arrive: gaps, order, age.
#include <ArrivalCheck.h>

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace {

using cli::ArrivalCheck;
using Verdict = cli::ArrivalCheck::Verdict;

cli::Scan at(uint64_t sequence, double hostTime) {
    cli::Scan scan;
    scan.sequence = sequence;
    scan.hostTime = hostTime;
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
    cli::ArrivalCounts counts;  // at the end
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
         {3, 0, 0, 0, 1}},
        {"gaps count on from where a restarted publisher begins", 0,
         {{7, 10.0, 10.0, Verdict::take, 0}, {8, 10.1, 10.1, Verdict::take, 0}, {11, 10.4, 10.4, Verdict::take, 2},
          {12, 10.5, 10.5, Verdict::take, 0}, {0, 30.0, 30.0, Verdict::take, 0}, {3, 30.3, 30.3, Verdict::take, 2}},
         {6, 4, 0, 0, 1}},
        // A push that timed out arrives after 173 newer ones: taken for a
        // restart it would be written out of order, and the gap up to the
        // next scan counted as lost though nothing was.
        {"a lower number with an earlier time is a late scan, not a restart", 0,
         {{199, 19.9, 19.9, Verdict::take, 0}, {200, 20.0, 20.0, Verdict::take, 0},
          {27, 2.7, 33.0, Verdict::outOfOrder, 0}, {201, 20.1, 33.0, Verdict::take, 0}},
         {3, 0, 1, 0, 0}},
        // Late scans in an order of their own, for over a second, but with
        // the live ones among them.
        {"late scans among live ones stay late however many come", 0,
         {{100, 10.0, 10.0, Verdict::take, 0}, {50, 5.0, 10.1, Verdict::outOfOrder, 0},
          {51, 5.1, 10.3, Verdict::outOfOrder, 0}, {101, 10.1, 10.4, Verdict::take, 0},
          {52, 5.2, 10.5, Verdict::outOfOrder, 0}, {53, 5.3, 10.7, Verdict::outOfOrder, 0},
          {102, 10.2, 10.8, Verdict::take, 0}, {54, 5.4, 11.0, Verdict::outOfOrder, 0},
          {55, 5.5, 11.2, Verdict::outOfOrder, 0}, {56, 5.6, 11.4, Verdict::outOfOrder, 0},
          {57, 5.7, 11.6, Verdict::outOfOrder, 0}, {103, 10.3, 11.7, Verdict::take, 0},
          {58, 5.8, 11.9, Verdict::outOfOrder, 0}},
         {4, 0, 9, 0, 0}},
        {"a backlog of late scans that comes at once is no new publisher", 0,
         {{100, 10.0, 10.0, Verdict::take, 0}, {40, 4.0, 10.1, Verdict::outOfOrder, 0},
          {41, 4.1, 10.1, Verdict::outOfOrder, 0}, {42, 4.2, 10.2, Verdict::outOfOrder, 0},
          {43, 4.3, 10.2, Verdict::outOfOrder, 0}, {44, 4.4, 10.3, Verdict::outOfOrder, 0},
          {45, 4.5, 10.3, Verdict::outOfOrder, 0}, {101, 10.1, 10.4, Verdict::take, 0}},
         {2, 0, 6, 0, 0}},
        // Another host, its clock 50 s behind: older by number and by time,
        // but they keep coming in their own order with nothing else. Their
        // delay is measured afresh, so the clocks' offset makes none stale.
        {"a publisher started again on a clock behind is taken once its run goes on", 0.5,
         {{500, 100.0, 100.0, Verdict::take, 0}, {0, 50.0, 101.0, Verdict::outOfOrder, 0},
          {1, 50.2, 101.2, Verdict::outOfOrder, 0}, {2, 50.4, 101.4, Verdict::outOfOrder, 0},
          {3, 50.6, 101.6, Verdict::outOfOrder, 0}, {5, 50.8, 101.8, Verdict::outOfOrder, 0},
          {6, 51.0, 102.0, Verdict::take, 0}, {7, 51.2, 102.2, Verdict::take, 0},
          {9, 51.4, 102.4, Verdict::take, 1}},
         {4, 1, 5, 0, 1}},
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
            const ArrivalCheck::Seen seen = check.check(at(a.sequence, a.hostTime), true, a.now);
            EXPECT_EQ(seen.verdict, a.verdict) << "scan " << a.sequence;
            EXPECT_EQ(seen.missingBefore, a.missingBefore) << "scan " << a.sequence;
        }
        EXPECT_EQ(check.counts().taken, story.counts.taken);
        EXPECT_EQ(check.counts().lostUpstream, story.counts.lostUpstream);
        EXPECT_EQ(check.counts().outOfOrder, story.counts.outOfOrder);
        EXPECT_EQ(check.counts().stale, story.counts.stale);
        EXPECT_EQ(check.counts().restarts, story.counts.restarts);
    }
}

TEST(ArrivalCheck, TheDefaultAgeIsAFewScanPeriodsAsTheScansTimesShowThem) {
    ArrivalCheck check(-1);
    EXPECT_EQ(check.maxAge(), ArrivalCheck::kFirstMaxAge);
    // 40 scans a second, every second one lost on the way.
    for (uint64_t i = 0; i < 100; i += 2) check.check(at(i, 100 + i * 0.025), true, 100 + i * 0.025 + 0.002);
    EXPECT_NEAR(check.period(), 0.025, 1e-9);
    EXPECT_DOUBLE_EQ(check.maxAge(), ArrivalCheck::kLeastAutoMaxAge);  // 5 periods are less
    // At 5 scans a second, five periods are a second.
    ArrivalCheck slow(-1);
    for (uint64_t i = 0; i < 20; ++i) slow.check(at(i, 100 + i * 0.2), true, 100 + i * 0.2);
    EXPECT_NEAR(slow.maxAge(), 1.0, 1e-9);
    EXPECT_EQ(slow.check(at(20, 104.0), true, 104.8).verdict, Verdict::take);
    EXPECT_EQ(slow.check(at(21, 104.2), true, 105.4).verdict, Verdict::stale);
}

TEST(ArrivalCheck, LaserdataIsOrderedByItsTimeAloneAndHasNoGaps) {
    ArrivalCheck check(0);
    const cli::Scan a = at(0, 10.0), b = at(0, 10.5), old = at(0, 10.2);
    EXPECT_EQ(check.check(a, false, 10.0).verdict, Verdict::take);
    EXPECT_EQ(check.check(b, false, 10.5).verdict, Verdict::take);
    EXPECT_EQ(check.check(old, false, 11.0).verdict, Verdict::outOfOrder);
    // Two scans of one read of the line may share a time: both are taken.
    EXPECT_EQ(check.check(b, false, 11.0).verdict, Verdict::take);
    EXPECT_EQ(check.counts().lostUpstream, 0u);
    // A publisher on a clock set back: taken once its scans have gone on
    // in their own order for a second.
    for (int i = 0; i < 20; ++i) {
        const ArrivalCheck::Seen seen = check.check(at(0, 5.0 + i * 0.1), false, 12.0 + i * 0.1);
        EXPECT_EQ(seen.verdict == Verdict::take, i >= 10) << "scan " << i;
    }
    EXPECT_EQ(check.counts().restarts, 1u);
}

// A subscriber says a gap or a stale scan at once, then at most a line a
// second, gathering what came in between.
TEST(ArrivalNews, SaysGapsAndStaleScansAtMostOnceAPeriod) {
    ArrivalCheck check(0.5);
    cli::ArrivalNews news;
    using std::chrono::milliseconds;
    const auto t0 = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    const auto say = [&](uint64_t sequence, double hostTime, double now, milliseconds when) {
        return news.note(check.check(at(sequence, hostTime), true, now), sequence, check, t0 + when);
    };
    EXPECT_EQ(say(0, 10.0, 10.0, milliseconds(0)), "");
    EXPECT_EQ(say(3, 10.3, 10.3, milliseconds(300)), "2 scans lost upstream before scan 3 (2 in all)");
    EXPECT_EQ(say(5, 10.5, 10.5, milliseconds(500)), "");
    EXPECT_EQ(say(6, 10.6, 12.0, milliseconds(900)), "");  // stale, 1.4 s late
    EXPECT_EQ(say(7, 10.7, 10.7, milliseconds(1300)),
              "1 scans lost upstream before scan 7 (3 in all); "
              "1 scans dropped as older than 0.50 s (the last 1.4 s late; 1 in all)");
    EXPECT_EQ(say(8, 10.8, 10.8, milliseconds(1400)), "");
    EXPECT_EQ(cli::arrivalText(check.counts()) + cli::restartsText(check.counts()),
              "3 lost upstream (gaps in the sequence), 1 dropped as older than the allowed age, 0 dropped as out of "
              "order, 0 publisher restarts");
}

}  // namespace

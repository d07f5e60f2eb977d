// Publish and subscribe between hosts of a test network: the services on
// host 1, the publisher (a simulated sensor at 40 scans a second) on host
// 2, the subscriber on host 3; partitions and a slow link on the way.
#include "ScanChannel.h"

#include <NetLab.h>

#include <cstdlib>
#include <iostream>
#include <thread>

namespace servicetest {

namespace {

using std::chrono::seconds;
using testsupport::NetLab;

constexpr double kScanPeriodMs = 25;  // 40 scans a second

// How long a partition lasts: a few seconds in the suite; longer runs
// (RF_PARTITION_SECONDS=30) show what a long one does.
double partitionSeconds() {
    const char *given = getenv("RF_PARTITION_SECONDS");
    return given != nullptr ? std::atof(given) : 4.0;
}

double wallClock() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

class LabChannel : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string why = NetLab::unavailable();
        if (!why.empty()) GTEST_SKIP() << "no test networks: " << why;
        lab = std::make_unique<NetLab>(3, delays());
        naming = std::make_unique<NamingService>(lab->address(1), dir, Placement{lab->on(1, {})});
        ASSERT_TRUE(naming->ready()) << readFile(dir.file("naming/err.log"));
        events = std::make_unique<EventService>(lab->address(1), *naming, dir, Placement{lab->on(1, {})});
        ASSERT_TRUE(events->ready()) << readFile(dir.file("events/err.log"));
        sensor = std::make_unique<testsupport::ChildProcess>(
            std::vector<std::string>{RF_TOOL_PATH, "sim", "--scan-period", std::to_string(kScanPeriodMs)},
            testsupport::linesOnOutput());
        device = sensor->requireLine(std::chrono::seconds(30));
    }

    virtual std::map<int, std::string> delays() const { return {}; }

    ToolRun on(int host, const std::string &label, std::vector<std::string> args) {
        args.insert(args.end(), {"-ORBInitRef", naming->initRef()});
        return startTool(dir, label, args, {}, -1, "", lab->on(host, {}));
    }
    ToolRun subscriber() {
        ToolRun run = on(3, "subscriber", {"subscribe", "front", "--format", "json", "--stats", "1"});
        EXPECT_TRUE(run.said("connected to channel")) << readFile(run.err);
        return run;
    }
    ToolRun publisher() { return on(2, "publisher", {"publish", device, "--name", "front", "--first", "380", "--last", "389"}); }

    TempDir dir;
    std::unique_ptr<NetLab> lab;
    std::unique_ptr<NamingService> naming;
    std::unique_ptr<EventService> events;
    std::unique_ptr<testsupport::ChildProcess> sensor;
    std::string device;
};

bool hasScans(const ToolRun &run, size_t count, seconds limit = seconds(60)) {
    return eventually([&] { return linesIn(run.out) >= count; }, limit);
}

// The scans missing between the first and the last one written, which
// must come in strictly rising order.
long missingAmong(const std::vector<ReceivedScan> &scans) {
    for (size_t i = 1; i < scans.size(); ++i)
        EXPECT_LT(scans[i - 1].index, scans[i].index) << "scan " << scans[i].index << " written after "
                                                      << scans[i - 1].index;
    if (scans.empty()) return 0;
    return scans.back().index - scans.front().index + 1 - static_cast<long>(scans.size());
}

struct Cut {
    const char *what;
    int host;
};

void PrintTo(const Cut &cut, std::ostream *out) { *out << cut.what; }

class Partition : public LabChannel, public ::testing::WithParamInterface<Cut> {};

// Whichever side is cut off, the subscriber writes fresh scans again soon
// after the heal, never one out of order, and its counts account for every
// scan it did not write.
TEST_P(Partition, EveryScanMissedIsCountedAndFreshScansFlowSoonAfterTheHeal) {
    ToolRun sub = subscriber();
    ToolRun pub = publisher();
    ASSERT_TRUE(hasScans(sub, 40)) << readFile(sub.err) << readFile(pub.err);

    lab->cut(GetParam().host);
    std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<long>(partitionSeconds() * 1000)));
    lab->heal(GetParam().host);
    const double healed = wallClock();
    // Generous beside the aim of 2 s: only there to catch scans that never
    // come back (the benchmark measures the time).
    double firstFresh = 0;
    ASSERT_TRUE(eventually(
        [&] {
            for (const ReceivedScan &scan : receivedScans(sub.out))
                if (scan.hostTime > healed) {
                    firstFresh = wallClock();
                    return true;
                }
            return false;
        },
        seconds(30)))
        << readFile(sub.err) << readFile(pub.err);
    const size_t now = linesIn(sub.out);
    ASSERT_TRUE(hasScans(sub, now + 40)) << readFile(sub.err);
    RecordProperty("seconds_from_heal_to_fresh_scan", std::to_string(firstFresh - healed));

    EXPECT_EQ(sub.stop(), 0) << readFile(sub.err);
    EXPECT_EQ(pub.stop(), 0) << readFile(pub.err);
    const std::vector<ReceivedScan> scans = receivedScans(sub.out);
    const long missing = missingAmong(scans);
    if (getenv("RF_SHOW_LINES")) std::cout << "heal to fresh " << firstFresh - healed << " s; missing " << missing << "\n" << readFile(sub.err) << readFile(pub.err);
    const SubscriberReport report = subscriberReport(sub.err);
    ASSERT_TRUE(report.found) << readFile(sub.err);
    EXPECT_EQ(report.written, static_cast<long>(scans.size()));
    EXPECT_EQ(missing, report.lostUpstream + report.stale + report.behind) << readFile(sub.err);
    // The partition's scans went somewhere counted: lost on the way or too
    // old once they came (half of them, for what the sensor skips or the
    // cut's edges blur).
    EXPECT_GE(report.lostUpstream + report.stale, static_cast<long>(partitionSeconds() * 1000 / kScanPeriodMs / 2))
        << readFile(sub.err);
    if (report.lostUpstream > 0) {
        EXPECT_GT(countIn(sub.err, "scans lost upstream before scan"), 0) << readFile(sub.err);
    }
    EXPECT_GT(countIn(sub.err, "so far "), 0) << "no --stats line: " << readFile(sub.err);
    const PublisherReport sent = publisherReport(pub.err);
    ASSERT_TRUE(sent.found) << readFile(pub.err);
    EXPECT_EQ(sent.offered, sent.sent + sent.dropped) << readFile(pub.err);
}

INSTANTIATE_TEST_SUITE_P(Lab, Partition, ::testing::Values(Cut{"subscriber", 3}, Cut{"publisher", 2}),
                         [](const ::testing::TestParamInfo<Cut> &info) { return std::string(info.param.what); });

class SlowPublisherLink : public LabChannel {
protected:
    std::map<int, std::string> delays() const override { return {{2, "20"}}; }  // 40 ms round trip
};

// 40 scans a second through a 40 ms round trip: all of them, none waiting
// in the queue long enough to be dropped. Cut off, the publisher says at
// once that it falls behind.
TEST_F(SlowPublisherLink, ThePublisherKeepsUpAndSaysWhenItFallsBehind) {
    ASSERT_GE(lab->roundTripMs(2, 1, 3), 36);  // 40, less what wirefilter's timer lets go early
    ToolRun sub = subscriber();
    ToolRun pub = publisher();
    ASSERT_TRUE(hasScans(sub, 200)) << readFile(sub.err) << readFile(pub.err);
    EXPECT_EQ(countIn(pub.err, "falling behind"), 0) << readFile(pub.err);

    lab->cut(2);
    EXPECT_TRUE(pub.said("falling behind", seconds(30))) << readFile(pub.err);
    lab->heal(2);
    EXPECT_EQ(pub.stop(), 0) << readFile(pub.err);
    const PublisherReport sent = publisherReport(pub.err);
    ASSERT_TRUE(sent.found) << readFile(pub.err);
    EXPECT_EQ(sent.offered, sent.sent + sent.dropped);
    EXPECT_EQ(sub.stop(), 0) << readFile(sub.err);
}

TEST_F(SlowPublisherLink, EveryScanOfferedGoesThroughTheSlowLink) {
    ToolRun sub = subscriber();
    ToolRun pub = on(2, "publisher", {"publish", device, "--name", "front", "--first", "380", "--last", "389", "--count", "200"});
    EXPECT_EQ(pub.program->finish(seconds(60)).code, 0) << readFile(pub.err);
    const PublisherReport sent = publisherReport(pub.err);
    ASSERT_TRUE(sent.found) << readFile(pub.err);
    EXPECT_EQ(sent.offered, 200);
    EXPECT_EQ(sent.sent, 200) << readFile(pub.err);
    EXPECT_TRUE(hasScans(sub, 200, seconds(30))) << readFile(sub.err);
    EXPECT_EQ(sub.stop(), 0);
    const SubscriberReport report = subscriberReport(sub.err);
    EXPECT_EQ(report.written, 200) << readFile(sub.err);
    EXPECT_EQ(report.lostUpstream, 0);
    EXPECT_EQ(missingAmong(receivedScans(sub.out)), 0);
}

class SlowSubscriberLink : public LabChannel {
protected:
    std::map<int, std::string> delays() const override { return {{3, "20"}}; }  // 40 ms round trip
};

// The event service waits for each push's reply to a subscriber, so a slow
// link to it carries fewer scans than the sensor takes: they come later and
// later, and the subscriber drops the late ones, says so as they go, and
// counts each: once the channel has handed over every scan, what it wrote
// and what it counted make up all the publisher sent.
TEST_F(SlowSubscriberLink, LateScansAreDroppedSaidAndCounted) {
    constexpr long kScans = 160;
    ToolRun sub = subscriber();
    ToolRun pub = on(2, "publisher",
                     {"publish", device, "--name", "front", "--first", "380", "--last", "389", "--count",
                      std::to_string(kScans)});
    EXPECT_EQ(pub.program->finish(seconds(60)).code, 0) << readFile(pub.err);
    EXPECT_TRUE(sub.said("scans dropped as older than", seconds(30))) << readFile(sub.err);
    // The --stats lines show when the last scan is in.
    const bool allIn = eventually(
        [&] {
            long written = 0, behind = 0, lost = 0, stale = 0;
            const std::string line = lastLineWith(sub.err, "subscribe: so far ");
            return sscanf(line.c_str(),
                          "rangefinder: subscribe: so far %ld scans written, %ld dropped because the output fell "
                          "behind, %ld lost upstream (gaps in the sequence), %ld dropped as older",
                          &written, &behind, &lost, &stale) == 4 &&
                   written + behind + lost + stale >= kScans;
        },
        seconds(30));
    EXPECT_TRUE(allIn) << readFile(sub.err);
    EXPECT_EQ(sub.stop(), 0) << readFile(sub.err);
    const SubscriberReport report = subscriberReport(sub.err);
    ASSERT_TRUE(report.found) << readFile(sub.err);
    EXPECT_GT(report.stale, 0);
    EXPECT_EQ(report.written + report.behind + report.lostUpstream + report.stale, kScans) << readFile(sub.err);
    // Late scans mostly follow the last one written, but a scan a little
    // less late may still come after one just too late.
    const long missing = missingAmong(receivedScans(sub.out));
    EXPECT_GE(missing, report.lostUpstream + report.behind) << readFile(sub.err);
    EXPECT_LE(missing, report.lostUpstream + report.behind + report.stale) << readFile(sub.err);
}

}  // namespace

}  // namespace servicetest

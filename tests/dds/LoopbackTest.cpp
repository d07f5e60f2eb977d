// Publishers and subscribers on loopback: what arrives is the scene, a late
// subscriber joins the stream, names keep publishers apart, and a
// subscriber that stops reading holds up nobody.
#include "DdsFixture.h"

#include <ArrivalCheck.h>
#include <Endpoints.h>
#include <Names.h>
#include <RangeScan.h>
#include <ScanPublisher.h>

#include <csignal>
#include <fstream>
#include <iterator>
#include <thread>

namespace ddstest {
namespace {

using namespace std::chrono_literals;

// The parameter is the SCIP version, 1 or 2, that the publisher's simulated sensor speaks.
class EveryProtocol : public DdsLoopback, public ::testing::WithParamInterface<int> {};

TEST_P(EveryProtocol, EveryScanReceivedIsTheSceneInOrder) {
    const int protocol = GetParam();
    const std::string name = uniqueName("scene");
    Collected received;
    auto subscriber = subscribe(name, received);
    Publisher publisher = publish(name, {"--sim-protocol", std::to_string(protocol)});
    // Best effort, and what goes before discovery matched the two is lost:
    // each scan that does arrive is whole.
    const std::vector<rfdds::ReceivedRecord> records = received.waitFor(20, 30s);
    ASSERT_EQ(publisher.child->stop(SIGINT, 30s).code, 0) << publisher.errText();
    ASSERT_GE(records.size(), 20u) << publisher.errText();
    // sceneRanges() leaves out noise, so the exact comparison below holds only while the
    // publisher's simulated sensor adds none. The protocol matters because SCIP 1.1 values have
    // two characters and clip at a lower range than the three of SCIP 2.0.
    const std::vector<int> scene = sceneValues(protocol);
    uint64_t previous = 0;
    for (size_t i = 0; i < records.size(); ++i) {
        const cli::Scan &scan = records[i].scan;
        EXPECT_EQ(scan.protocol, protocol);
        EXPECT_EQ(scan.chars, protocol == 1 ? 2 : 3);
        EXPECT_EQ(scan.first, 44);
        EXPECT_EQ(scan.last, 725);
        EXPECT_EQ(scan.ranges, scene) << "scan " << scan.sequence;
        // Only a rising number is asked for, not the next one, since best effort may lose scans in
        // between. The first record has nothing to be compared with.
        if (i > 0) {
            EXPECT_GT(scan.sequence, previous);
        }
        previous = scan.sequence;
        // rfind() from position 0 can match only at the very start, so this tests for a prefix:
        // the simulator's slave path.
        EXPECT_EQ(records[i].device.rfind("/dev/pts/", 0), 0u) << records[i].device;
    }
    EXPECT_TRUE(publisher.said(" written, 0 refused, 0 lost at the sensor")) << publisher.errText();
    // The subscriber object lives until the test returns, so the publisher can still count it as
    // the one reader of the record; nothing here subscribes to the rt/ topic.
    EXPECT_TRUE(publisher.said("readers now: 0 of rt/" + name + " (ROS 2 nodes and others), 1 of rangefinder/" + name))
        << publisher.errText();
}

INSTANTIATE_TEST_SUITE_P(Dds, EveryProtocol, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int> &info) { return "Scip" + std::to_string(info.param); });

using DdsPeers = DdsLoopback;

TEST_F(DdsPeers, ASubscriberStartedLateGetsEveryScanFromThenOn) {
    const std::string name = uniqueName("late");
    Publisher publisher = publish(name, {"--reliable"});
    ASSERT_TRUE(publisher.said("streaming")) << publisher.errText();
    std::this_thread::sleep_for(1500ms);  // some 15 scans go by unheard
    Collected received;
    auto subscriber = subscribe(name, received, true);
    const std::vector<rfdds::ReceivedRecord> records = received.waitFor(10, 30s);
    ASSERT_GE(records.size(), 10u) << publisher.errText();
    // About 15 scans went by during the sleep, so a first number of at least 5 leaves room for a
    // slow start. Had the topic kept old scans, the numbers would begin near 0.
    EXPECT_GE(records.front().scan.sequence, 5u) << "a volatile topic keeps nothing for late readers";
    for (size_t i = 1; i < records.size(); ++i)
        EXPECT_EQ(records[i].scan.sequence, records[i - 1].scan.sequence + 1) << "reliable: no gap";
    // The scans missed before joining are not counted as lost: the first arrival sets where the
    // sequence begins, and gaps count from there.
    EXPECT_EQ(subscriber->counts().arrivals.lostUpstream, 0u);
    EXPECT_EQ(publisher.child->stop(SIGINT, 30s).code, 0) << publisher.errText();
}

TEST_F(DdsPeers, TwoPublishersUnderTwoNamesReachOnlyTheirOwnSubscribers) {
    const std::string first = uniqueName("left");
    const std::string second = uniqueName("right");
    Collected fromFirst, fromSecond;
    auto subscriberOfFirst = subscribe(first, fromFirst);
    auto subscriberOfSecond = subscribe(second, fromSecond);
    // Told apart by what they send: one speaks SCIP1, the other SCIP2.
    Publisher one = publish(first, {"--sim-protocol", "1"});
    Publisher two = publish(second, {"--sim-protocol", "2"});
    // Waiting on one after the other costs nothing, as the second goes on collecting during the
    // first wait. Both publishers share one domain, so only the names keep their scans apart, and
    // a single stray scan fails the protocol checks below.
    const auto a = fromFirst.waitFor(5, 30s);
    const auto b = fromSecond.waitFor(5, 30s);
    ASSERT_GE(a.size(), 5u) << one.errText();
    ASSERT_GE(b.size(), 5u) << two.errText();
    for (const auto &r : a) EXPECT_EQ(r.scan.protocol, 1);
    for (const auto &r : b) EXPECT_EQ(r.scan.protocol, 2);
    EXPECT_NE(a.front().device, b.front().device);
    EXPECT_EQ(one.child->stop(SIGINT, 30s).code, 0);
    EXPECT_EQ(two.child->stop(SIGINT, 30s).code, 0);
}

TEST_F(DdsPeers, TheProgramsSubscriberWritesTheScansAndSaysItsCounts) {
    const std::string name = uniqueName("program");
    testsupport::ChildOptions options;
    options.outFile = dir_.file("subscriber.csv");
    options.errFile = dir_.file("subscriber.err");
    testsupport::ChildProcess subscriber(
        {RF_TOOL_PATH, "subscribe", name, "--via", "dds", "--domain", std::to_string(domain()), "--format", "csv",
         "--count", "15", "--stats", "0.5"},
        options);
    Publisher publisher = publish(name, {});
    // The subscriber ends by itself after 15 scans, so the publisher has to run until then and is
    // stopped only afterwards.
    const testsupport::ExitStatus end = subscriber.finish(60s);
    EXPECT_EQ(publisher.child->stop(SIGINT, 30s).code, 0) << publisher.errText();
    std::ifstream err(dir_.file("subscriber.err"));
    // The extra parentheses round the first iterator keep this from being parsed as the
    // declaration of a function.
    const std::string said((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
    ASSERT_EQ(end.code, 0) << said;
    // At about ten scans a second, 15 scans take some 1.5 s, long enough for a progress line every
    // 0.5 s to show up before the end.
    EXPECT_NE(said.find("subscribe: so far "), std::string::npos) << said;
    EXPECT_NE(said.find("subscribe: 15 scans written from '" + name +
                        "' on DDS, 0 dropped because the output fell behind, 0 lost upstream (gaps in the sequence), "
                        "0 dropped as older than the allowed age, 0 dropped as out of order, 0 publisher restarts"),
              std::string::npos)
        << said;
    // One header row, then a row per value of each scan.
    std::ifstream csv(dir_.file("subscriber.csv"));
    size_t rows = 0;
    for (std::string line; std::getline(csv, line);) ++rows;
    // 682 is the number of steps from 44 to 725, so 1 + 15 * 682 = 10231 rows are expected.
    EXPECT_EQ(rows, 1 + 15 * 682u);
}

// A reader of the record that never takes a sample, in DDS terms: the
// subscriber that stopped reading.
struct IdleReader {
    explicit IdleReader(const std::string &name, bool reliable) {
        participant = rfdds::makeParticipant(DdsLoopback::domain());
        // The topic is a child of the participant and is deleted along with it, so its handle
        // needs no owner here.
        const dds_entity_t topic = dds_create_topic(participant.get(), &RangeFinder_Scan_desc,
                                                    rfdds::recordTopic(name).c_str(), nullptr, nullptr);
        rfdds::Qos qos;
        // DDS matches a reader with a writer only when topic name, type and QoS agree, hence the
        // library's own helpers for the name and the QoS.
        rfdds::setEndpointQos(qos, rfdds::Delivery{reliable}, nullptr);
        reader = rfdds::Entity(dds_create_reader(participant.get(), topic, qos.get(), nullptr), "idle reader");
    }
    // Declared before the reader, so destroyed after it: a child entity goes before its parent.
    rfdds::Entity participant;
    rfdds::Entity reader;
};

TEST_F(DdsPeers, ASubscriberThatStopsReadingSlowsNobody) {
    const std::string name = uniqueName("stalled");
    // Reliable everywhere, where a stalled reader could hold a writer back.
    IdleReader idle(name, true);
    // Declared before the stuck subscriber, whose callback uses it by reference, so it is
    // destroyed later. The test takes the lock before that subscriber exists, so the very first
    // callback already blocks.
    std::mutex gate;
    std::unique_lock<std::mutex> closed(gate);  // the stuck consumer waits here until the end
    Collected stuckCount;
    rfdds::SubscriberOptions stuckOptions;
    stuckOptions.name = name;
    stuckOptions.domain = domain();
    stuckOptions.delivery.reliable = true;
    // Kept short so that it overflows early: with one scan held in the callback and four waiting,
    // the sixth already has to push something out.
    stuckOptions.queueLength = 4;
    auto stuck = std::make_unique<rfdds::ScanSubscriber>(
        stuckOptions,
        [&](const rfdds::ReceivedRecord &record) {
            // Counted before waiting at the gate, so the scan that blocks the callback is itself
            // in the count.
            stuckCount.add(record);
            std::lock_guard<std::mutex> wait(gate);
        },
        nullptr);
    Collected received;
    auto reader = subscribe(name, received, true);

    // Started after all three readers exist, so the idle and the stuck one are there to hold it up
    // from early on.
    Publisher publisher = publish(name, {"--reliable"});
    ASSERT_TRUE(publisher.said("streaming")) << publisher.errText();
    // 30 scans follow one another with no gap, and the publisher's reliable
    // writes were never refused (a reader that held them up would have).
    const auto records = received.waitFor(30, 30s);
    ASSERT_GE(records.size(), 30u) << publisher.errText();
    for (size_t i = 1; i < records.size(); ++i) EXPECT_EQ(records[i].scan.sequence, records[i - 1].scan.sequence + 1);
    // A second record here would mean that the callback was entered again while the first call
    // still waited.
    EXPECT_EQ(stuckCount.size(), 1u);  // it took one and stopped
    EXPECT_GT(stuck->counts().droppedBehind, 0u) << "its own queue lets go of what it does not read";
    // What the subscriber's own queue drops is counted apart from gaps in the sequence, so one
    // count grows while this one stays 0.
    EXPECT_EQ(stuck->counts().arrivals.lostUpstream, 0u) << "DDS still delivers to it";
    ASSERT_EQ(publisher.child->stop(SIGINT, 30s).code, 0);
    EXPECT_TRUE(publisher.said(" 0 refused")) << publisher.errText();
    // Opened before the locals are destroyed: the stuck subscriber goes before this lock does, and
    // its callback may still be waiting at the gate.
    closed.unlock();
}

// Records written as a publisher would never mean to (a gap, a late one, a
// stale one, a restart), reliably so that DDS itself drops none: the
// subscriber passes on only the sound ones, counts the rest and says so.
TEST_F(DdsPeers, TheSubscriberDropsLateAndStaleRecordsAndCountsGapsAndRestarts) {
    const std::string name = uniqueName("arrivals");
    rfdds::PublisherOptions publisherOptions;
    publisherOptions.name = name;
    publisherOptions.domain = domain();
    publisherOptions.delivery.reliable = true;
    rfdds::ScanPublisher publisher(publisherOptions, cli::SensorParameters{});
    Collected received;
    std::mutex saidLock;
    std::vector<std::string> said;
    rfdds::SubscriberOptions options;
    options.name = name;
    options.domain = domain();
    options.delivery.reliable = true;
    options.maxAge = 0.5;
    rfdds::ScanSubscriber subscriber(
        options, [&](const rfdds::ReceivedRecord &record) { received.add(record); },
        [&](const std::string &line) {
            // Messages are collected under a lock because the subscriber may call from a thread of
            // its own while the test goes on.
            std::lock_guard<std::mutex> lock(saidLock);
            said.push_back(line);
        });
    // Waits up to 3000 * 10 ms = 30 s until each side has found the other. A record written
    // earlier would be missed even with reliable delivery, as the topic keeps nothing for late
    // readers.
    for (int i = 0; i < 3000 && (subscriber.publishers() == 0 || publisher.recordReaders() == 0); ++i)
        std::this_thread::sleep_for(10ms);
    ASSERT_GT(subscriber.publishers(), 0u);

    // One second back, so that the times from base lie in the past. Age counts from the quickest
    // scan's delay, so this common second makes none stale.
    const double base = cli::wallClockSeconds() - 1.0;
    // 14 opens a gap of two; 12 has a lower number and an earlier time, so it is late; 15 is 30 s
    // old, so stale, yet it closes the gap before 16. 0 has a lower number but a later time, which
    // marks a restart, and 2 then leaves 1 missing.
    const struct {
        unsigned long long sequence;
        double hostTime;  // from base
    } written[] = {{10, 0.00}, {11, 0.01}, {14, 0.02}, {12, 0.015}, {15, -30}, {16, 0.03}, {0, 0.04}, {2, 0.05}};
    for (const auto &w : written) {
        cli::Scan scan;
        scan.sequence = w.sequence;
        scan.hostTime = base + w.hostTime;
        scan.first = scan.last = 44;
        scan.ranges = {1000};
        publisher.publish(scan);
        // The last record leaves about 140 ms after the first but is only 50 ms newer, so it seems
        // some 90 ms late, well within the 0.5 s allowed.
        std::this_thread::sleep_for(20ms);
    }
    // Six of the eight are passed on. The last one written is among them, so once it is here the
    // two dropped before it have been counted too.
    const auto records = received.waitFor(6, 30s);
    std::vector<unsigned long long> sequences;
    for (const auto &r : records) sequences.push_back(r.scan.sequence);
    EXPECT_EQ(sequences, (std::vector<unsigned long long>{10, 11, 14, 16, 0, 2}));
    const rfdds::SubscriberCounts counts = subscriber.counts();
    EXPECT_EQ(counts.received, 8u);
    // 12 does arrive later, but as it is dropped it stays among the lost: 2 + 1 = 3.
    EXPECT_EQ(counts.arrivals.lostUpstream, 3u);  // 12 and 13 before 14, 1 after the restart
    EXPECT_EQ(counts.arrivals.outOfOrder, 1u);
    EXPECT_EQ(counts.arrivals.stale, 1u);
    EXPECT_EQ(counts.arrivals.restarts, 1u);
    std::lock_guard<std::mutex> lock(saidLock);
    ASSERT_FALSE(said.empty());
    // The first gap is reported at once, so it is the first line whatever later ones gather.
    EXPECT_EQ(said.front(), "2 scans lost upstream before scan 14 (2 in all)");
}

}  // namespace
}  // namespace ddstest

namespace ddstest {
namespace {

// What the commands refuse before they touch a sensor or DDS (exit 2).
TEST(DdsCommandLine, OptionsOfTheOtherWayAndBadNamesAreUsageErrors) {
    // Each row should fail for one reason: an option that belongs to the other way, an unknown
    // way, a malformed name, or a value out of range. Domain 233 is just past the highest that
    // DDS's default port numbers allow, 232.
    const std::vector<std::vector<std::string>> refused{
        {"publish", "--via", "dds", "--name", "x", "--queue", "5"},
        {"publish", "--via", "dds", "--name", "x", "--type", "laserdata"},
        {"publish", "--via", "events", "--name", "x", "--frame-id", "f"},
        {"publish", "--via", "carrier-pigeon", "--name", "x"},
        {"publish", "--via", "dds", "--name", "2nd/scan"},
        {"publish", "--via", "dds", "--name", "x", "--domain", "233"},
        {"publish", "--via", "dds", "--name", "x", "-ORBInitRef", "NameService=corbaname::localhost:1"},
        {"subscribe", "x", "--via", "dds", "--first", "100"},
        {"subscribe", "x", "--via", "dds", "--max-age", "-1"},
        {"subscribe", "x//y", "--via", "dds"},
    };
    for (const auto &args : refused) {
        std::vector<std::string> argv{RF_TOOL_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        testsupport::ChildOptions options;
        options.out = testsupport::Sink::discard;
        options.err = testsupport::Sink::discard;
        testsupport::ChildProcess tool(argv, options);
        std::string line;
        for (const auto &a : args) line += " " + a;
        // A command wrongly accepted would go on to publish or subscribe instead of ending with 2;
        // the bound keeps it from hanging the test.
        EXPECT_EQ(tool.finish(std::chrono::seconds(30)).code, 2) << "rangefinder" << line;
    }
}

}  // namespace
}  // namespace ddstest

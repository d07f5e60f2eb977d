// What each kind of viewer is handed, frame by frame, from a feed filled by
// the test: the page's reports, scans on "ready" with the dropped count, a
// lost block before the next scan, the end; a Foxglove client's info and
// channel, scans only while subscribed, on its subscription, the scans it
// skipped in warnings at most once a second, the end. Each counts what it
// skipped.
#include "ScanBytes.h"
#include "ScanFeed.h"
#include "Viewers.h"

#include <Json.h>
#include <LaserScan.h>

#include <gtest/gtest.h>

namespace {

using namespace view;

// A server frame read back: its opcode and payload (they are never masked).
struct Sent {
    int opcode;
    std::string payload;
};

std::vector<Sent> framesIn(const std::string &bytes) {
    std::vector<Sent> frames;
    size_t at = 0;
    while (at < bytes.size()) {
        const int opcode = static_cast<unsigned char>(bytes[at]) & 0xF;
        uint64_t length = static_cast<unsigned char>(bytes[at + 1]) & 0x7F;
        size_t header = 2;
        if (length >= 126) {
            header = length == 126 ? 4 : 10;
            length = 0;
            for (size_t i = 2; i < header; ++i) length = length << 8 | static_cast<unsigned char>(bytes[at + i]);
        }
        frames.push_back({opcode, bytes.substr(at + header, length)});
        at += header + length;
    }
    return frames;
}

ws::Message text(const std::string &payload) { return ws::Message{ws::kText, payload}; }

// The server's clock as the test sets it: `seconds` after a start of its own.
Clock::time_point at(double seconds) {
    return Clock::time_point{} + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// What a viewer is due from the feed as it is now, at `seconds`.
std::vector<Sent> dueNow(Viewer &viewer, const ScanFeed &feed, double seconds = 0) {
    return framesIn(viewer.due(feed.snapshot(), at(seconds)));
}

cli::Scan scanNumbered(unsigned long long sequence) {
    cli::Scan scan;
    scan.first = 44;
    scan.last = 46;
    scan.sequence = sequence;
    scan.hostTime = 1797588182.5 + static_cast<double>(sequence);
    scan.ranges = {1000, 2000, 5};
    return scan;
}

TEST(PageViewer, ScansOnReadyWithTheDroppedCountAndTheLossBeforeTheNext) {
    ScanFeed feed;
    feed.publish(scanNumbered(0), 0);
    auto viewer = pageViewer(std::make_shared<const std::string>("{\"kind\":\"info\"}"), feed.snapshot());
    std::vector<Sent> sent = dueNow(*viewer, feed);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].payload, "{\"kind\":\"info\"}");
    // The scan at hand when it joined comes next, nothing dropped.
    sent = dueNow(*viewer, feed);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].opcode, ws::kBinary);
    EXPECT_EQ(viewtest::sequenceOf(sent[0].payload), 0u);
    EXPECT_EQ(viewtest::droppedOf(sent[0].payload), 0u);
    // Not ready: nothing, however many scans come.
    for (unsigned long long n = 1; n <= 4; ++n) feed.publish(scanNumbered(n), 0);
    EXPECT_EQ(viewer->due(feed.snapshot(), at(0)), "");
    viewer->heard(text("something else"));
    EXPECT_EQ(viewer->due(feed.snapshot(), at(0)), "");
    // Ready: the newest, three counted as dropped.
    viewer->heard(text("ready"));
    sent = dueNow(*viewer, feed);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(viewtest::sequenceOf(sent[0].payload), 4u);
    EXPECT_EQ(viewtest::droppedOf(sent[0].payload), 3u);
    EXPECT_EQ(viewer->skipped(), 3u);
    // A lost block: told before the next scan, once.
    feed.noteLost("{\"kind\":\"lost\"}");
    feed.publish(scanNumbered(6), 1);
    viewer->heard(text("ready"));
    sent = dueNow(*viewer, feed);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].payload, "{\"kind\":\"lost\"}");
    sent = dueNow(*viewer, feed);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(viewtest::sequenceOf(sent[0].payload), 6u);
    EXPECT_EQ(viewtest::lostOf(sent[0].payload), 1u);
    // The end, then a close frame, then nothing; scans that the end kept
    // from it were not skipped by it.
    feed.publish(scanNumbered(7), 1);
    feed.publish(scanNumbered(8), 1);
    feed.end("the sensor line is lost: gone");
    EXPECT_FALSE(viewer->ended());
    sent = dueNow(*viewer, feed);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(json::parse(sent[0].payload).at("reason").string, "the sensor line is lost: gone");
    EXPECT_EQ(sent[1].opcode, ws::kClose);
    EXPECT_TRUE(viewer->ended());
    EXPECT_EQ(viewer->due(feed.snapshot(), at(0)), "");
    EXPECT_EQ(viewer->skipped(), 3u);
}

TEST(FoxgloveViewer, InfoAndChannelThenScansOnlyWhileSubscribed) {
    ScanFeed feed;
    feed.publish(scanNumbered(0), 0);
    auto viewer = foxgloveViewer("rangefinder view", "/dev/ttyACM0");
    std::vector<Sent> sent = dueNow(*viewer, feed);
    ASSERT_EQ(sent.size(), 2u);
    const json::Value info = json::parse(sent[0].payload);
    EXPECT_EQ(info.at("op").string, "serverInfo");
    EXPECT_EQ(info.at("metadata").at("device").string, "/dev/ttyACM0");
    const json::Value advertise = json::parse(sent[1].payload);
    ASSERT_EQ(advertise.at("op").string, "advertise");
    ASSERT_EQ(advertise.at("channels").array.size(), 1u);
    const json::Value &channel = advertise.at("channels").array[0];
    EXPECT_EQ(channel.at("schemaName").string, "foxglove.LaserScan");
    EXPECT_EQ(channel.at("encoding").string, "json");
    // The tool's JSON reader leaves \u escapes as they are; the schema's
    // line ends travel as \u000a.
    std::string schema = channel.at("schema").string;
    for (size_t at; (at = schema.find("\\u000a")) != std::string::npos;) schema.replace(at, 6, "\n");
    EXPECT_EQ(schema, foxglove::laserScanJsonSchema());
    EXPECT_EQ(channel.at("schemaEncoding").string, "jsonschema");
    const int channelId = static_cast<int>(channel.at("id").number);

    // Nothing before a subscription, nor for one to another channel, nor
    // for a request it cannot read.
    EXPECT_EQ(viewer->due(feed.snapshot(), at(0)), "");
    viewer->heard(text(R"({"op":"subscribe","subscriptions":[{"id":3,"channelId":99}]})"));
    viewer->heard(text(R"({"op":"subscribe","subscriptions":[{"id":)"));
    EXPECT_EQ(viewer->due(feed.snapshot(), at(0)), "");

    viewer->heard(
        text(R"({"op":"subscribe","subscriptions":[{"id":7,"channelId":)" + std::to_string(channelId) + "}]}"));
    sent = dueNow(*viewer, feed);
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_EQ(sent[0].opcode, ws::kBinary);
    const std::string &data = sent[0].payload;
    ASSERT_GT(data.size(), 13u);
    EXPECT_EQ(data[0], 0x01);
    EXPECT_EQ(viewtest::readLe(data, 1, 4), 7u);
    EXPECT_EQ(viewtest::readLe(data, 5, 8), foxglove::timeOf(scanNumbered(0).hostTime).nanoseconds());
    const json::Value scan = json::parse(data.substr(13));
    ASSERT_EQ(scan.at("ranges").array.size(), 3u);
    EXPECT_EQ(scan.at("ranges").array[1].number, 2.0);
    // The same scan is not sent twice; the newest comes once there is one,
    // and the one it skipped is said at once, the first time.
    EXPECT_EQ(viewer->due(feed.snapshot(), at(0)), "");
    feed.publish(scanNumbered(1), 0);
    feed.publish(scanNumbered(2), 0);
    sent = dueNow(*viewer, feed);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(viewtest::readLe(sent[0].payload, 5, 8), foxglove::timeOf(scanNumbered(2).hostTime).nanoseconds());
    const json::Value warning = json::parse(sent[1].payload);
    EXPECT_EQ(warning.at("op").string, "status");
    EXPECT_EQ(warning.at("level").number, 1.0);
    EXPECT_EQ(warning.at("id").string, kSkippedStatusId);
    EXPECT_NE(warning.at("message").string.find("skipped 1 scan(s)"), std::string::npos)
        << warning.at("message").string;
    EXPECT_EQ(viewer->skipped(), 1u);

    // Scans while it is not subscribed are not its: none counts, before or
    // after it subscribes again.
    viewer->heard(text(R"({"op":"unsubscribe","subscriptionIds":[7]})"));
    feed.publish(scanNumbered(3), 0);
    EXPECT_EQ(viewer->due(feed.snapshot(), at(5)), "");
    feed.publish(scanNumbered(4), 0);
    viewer->heard(text(R"({"op":"subscribe","subscriptions":[{"id":8,"channelId":1}]})"));
    sent = dueNow(*viewer, feed, 5);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(viewtest::readLe(sent[0].payload, 1, 4), 8u);
    viewer->heard(text(R"({"op":"unsubscribe","subscriptionIds":[8]})"));
    feed.publish(scanNumbered(5), 0);
    EXPECT_EQ(viewer->skipped(), 1u);

    feed.end("the view was stopped (signal 2)");
    sent = dueNow(*viewer, feed);
    ASSERT_EQ(sent.size(), 2u);
    const json::Value status = json::parse(sent[0].payload);
    EXPECT_EQ(status.at("op").string, "status");
    EXPECT_EQ(status.at("message").string, "the view was stopped (signal 2)");
    EXPECT_EQ(status.at("level").number, 2.0);
    EXPECT_EQ(sent[1].opcode, ws::kClose);
    EXPECT_TRUE(viewer->ended());
    EXPECT_EQ(viewer->skipped(), 1u);
}

// The count in a Foxglove skipped-scans warning; -1 when the frame is none.
long skippedIn(const Sent &frame) {
    if (frame.opcode != ws::kText) return -1;
    const json::Value status = json::parse(frame.payload);
    if (status.at("op").string != "status" || status.at("level").number != 1.0) return -1;
    const std::string &message = status.at("message").string;
    const std::string before = "skipped ";
    const size_t from = message.find(before);
    return from == std::string::npos ? -1 : std::stol(message.substr(from + before.size()));
}

TEST(FoxgloveViewer, SkippedScansAreSaidAtMostOnceASecondAndOnlyWhenTheirCountGrew) {
    ScanFeed feed;
    feed.publish(scanNumbered(0), 0);
    auto viewer = foxgloveViewer("rangefinder view", "/dev/ttyACM0");
    dueNow(*viewer, feed);  // its info and the channel
    viewer->heard(text(R"({"op":"subscribe","subscriptions":[{"id":1,"channelId":1}]})"));
    ASSERT_EQ(dueNow(*viewer, feed).size(), 1u);  // the scan at hand: nothing skipped

    struct Step {
        double seconds;  // the server's clock when it is asked
        int published;   // scans published since it was asked before
        bool scan;       // a scan is due
        long warning;    // the count a warning says, or -1 for none
    };
    const Step steps[] = {
        {0.1, 3, true, 2},    // the first: said at once
        {0.5, 2, true, -1},   // grew to 3, but within a second of the last
        {0.9, 0, false, -1},  // still within it
        {1.1, 0, false, 3},   // a second on: said, with no scan to carry it
        {2.5, 1, true, -1},   // a scan, none skipped: nothing to say
        {2.6, 4, true, 6},    // grew, 1.5 s on
        {2.7, 2, true, -1},   // grew to 7 within the second
    };
    unsigned long long sequence = 1;
    for (const Step &step : steps) {
        SCOPED_TRACE(step.seconds);
        for (int i = 0; i < step.published; ++i) feed.publish(scanNumbered(sequence++), 0);
        const std::vector<Sent> sent = dueNow(*viewer, feed, step.seconds);
        size_t next = 0;
        EXPECT_EQ(next < sent.size() && sent[next].opcode == ws::kBinary, step.scan);
        if (next < sent.size() && sent[next].opcode == ws::kBinary) ++next;
        EXPECT_EQ(next < sent.size() ? skippedIn(sent[next]) : -1, step.warning);
        if (step.warning >= 0) ++next;
        EXPECT_EQ(sent.size(), next) << "frames beyond a scan and a warning";
    }
    // The end brings the newest scan and the last count at once, whatever
    // the time, then why it ends.
    feed.publish(scanNumbered(sequence++), 0);
    feed.publish(scanNumbered(sequence++), 0);
    feed.end("the view was stopped (signal 2)");
    const std::vector<Sent> sent = dueNow(*viewer, feed, 2.8);
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0].opcode, ws::kBinary);
    EXPECT_EQ(viewtest::readLe(sent[0].payload, 5, 8),
              foxglove::timeOf(scanNumbered(sequence - 1).hostTime).nanoseconds());
    EXPECT_EQ(skippedIn(sent[1]), 8);
    EXPECT_EQ(json::parse(sent[2].payload).at("level").number, 2.0);
    EXPECT_EQ(sent[3].opcode, ws::kClose);
    EXPECT_EQ(viewer->skipped(), 8u);
    EXPECT_EQ(viewer->due(feed.snapshot(), at(3)), "");
}


// A viewer whose connection goes while it still takes an earlier message
// is handed nothing more: the scans published since its last one count as
// skipped, once, and nothing counts after its end or while a Foxglove client
// is not subscribed.
TEST(Viewers, OneGoneWhileBehindCountsWhatItWasNeverHanded) {
    struct Case {
        const char *name;
        bool page;
        bool subscribed;  // a Foxglove client
        bool ended;       // it was handed the end before it went
        uint64_t skipped;
    };
    const Case cases[] = {
        {"a page", true, false, false, 3},
        {"a Foxglove client", false, true, false, 3},
        {"a Foxglove client not subscribed", false, false, false, 0},
        {"a page handed the end", true, false, true, 0},
        {"a Foxglove client handed the end", false, true, true, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScanFeed feed;
        feed.publish(scanNumbered(0), 0);
        std::unique_ptr<Viewer> viewer = c.page ? pageViewer(std::make_shared<const std::string>("{}"), feed.snapshot())
                                                : foxgloveViewer("rangefinder view", "/dev/ttyACM0");
        dueNow(*viewer, feed);  // the page's info, or the client's info and channel
        if (c.page) viewer->heard(text("ready"));
        if (c.subscribed) viewer->heard(text(R"({"op":"subscribe","subscriptions":[{"id":1,"channelId":1}]})"));
        dueNow(*viewer, feed);  // the scan at hand, where it takes scans
        for (unsigned long long n = 1; n <= 3; ++n) feed.publish(scanNumbered(n), 0);
        if (c.ended) {
            feed.end("the view was stopped (signal 2)");
            dueNow(*viewer, feed);
        }
        const uint64_t before = viewer->skipped();
        viewer->passOver(feed.snapshot());
        EXPECT_EQ(viewer->skipped() - before, c.skipped);
        viewer->passOver(feed.snapshot());
        EXPECT_EQ(viewer->skipped() - before, c.skipped) << "counted twice";
    }
}

}  // namespace

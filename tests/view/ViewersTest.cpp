// What each kind of viewer is handed, frame by frame, from a feed filled by
// the test: the page's reports, scans on "ready" with the dropped count, a
// lost block before the next scan, the end; a Foxglove client's info and
// channel, scans only while subscribed, on its subscription, the end.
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
    std::vector<Sent> sent = framesIn(viewer->due(feed.snapshot()));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].payload, "{\"kind\":\"info\"}");
    // The scan at hand when it joined comes next, nothing dropped.
    sent = framesIn(viewer->due(feed.snapshot()));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].opcode, ws::kBinary);
    EXPECT_EQ(viewtest::sequenceOf(sent[0].payload), 0u);
    EXPECT_EQ(viewtest::droppedOf(sent[0].payload), 0u);
    // Not ready: nothing, however many scans come.
    for (unsigned long long n = 1; n <= 4; ++n) feed.publish(scanNumbered(n), 0);
    EXPECT_EQ(viewer->due(feed.snapshot()), "");
    viewer->heard(text("something else"));
    EXPECT_EQ(viewer->due(feed.snapshot()), "");
    // Ready: the newest, three counted as dropped.
    viewer->heard(text("ready"));
    sent = framesIn(viewer->due(feed.snapshot()));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(viewtest::sequenceOf(sent[0].payload), 4u);
    EXPECT_EQ(viewtest::droppedOf(sent[0].payload), 3u);
    // A lost block: told before the next scan, once.
    feed.noteLost("{\"kind\":\"lost\"}");
    feed.publish(scanNumbered(6), 1);
    viewer->heard(text("ready"));
    sent = framesIn(viewer->due(feed.snapshot()));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].payload, "{\"kind\":\"lost\"}");
    sent = framesIn(viewer->due(feed.snapshot()));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(viewtest::sequenceOf(sent[0].payload), 6u);
    EXPECT_EQ(viewtest::lostOf(sent[0].payload), 1u);
    // The end, then a close frame, then nothing.
    feed.end("the sensor line is lost: gone");
    EXPECT_FALSE(viewer->ended());
    sent = framesIn(viewer->due(feed.snapshot()));
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(json::parse(sent[0].payload).at("reason").string, "the sensor line is lost: gone");
    EXPECT_EQ(sent[1].opcode, ws::kClose);
    EXPECT_TRUE(viewer->ended());
    EXPECT_EQ(viewer->due(feed.snapshot()), "");
}

TEST(FoxgloveViewer, InfoAndChannelThenScansOnlyWhileSubscribed) {
    ScanFeed feed;
    feed.publish(scanNumbered(0), 0);
    auto viewer = foxgloveViewer("rangefinder view", "/dev/ttyACM0");
    std::vector<Sent> sent = framesIn(viewer->due(feed.snapshot()));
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
    EXPECT_EQ(viewer->due(feed.snapshot()), "");
    viewer->heard(text(R"({"op":"subscribe","subscriptions":[{"id":3,"channelId":99}]})"));
    viewer->heard(text(R"({"op":"subscribe","subscriptions":[{"id":)"));
    EXPECT_EQ(viewer->due(feed.snapshot()), "");

    viewer->heard(
        text(R"({"op":"subscribe","subscriptions":[{"id":7,"channelId":)" + std::to_string(channelId) + "}]}"));
    sent = framesIn(viewer->due(feed.snapshot()));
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
    // The same scan is not sent twice; the newest comes once there is one.
    EXPECT_EQ(viewer->due(feed.snapshot()), "");
    feed.publish(scanNumbered(1), 0);
    feed.publish(scanNumbered(2), 0);
    sent = framesIn(viewer->due(feed.snapshot()));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(viewtest::readLe(sent[0].payload, 5, 8), foxglove::timeOf(scanNumbered(2).hostTime).nanoseconds());

    viewer->heard(text(R"({"op":"unsubscribe","subscriptionIds":[7]})"));
    feed.publish(scanNumbered(3), 0);
    EXPECT_EQ(viewer->due(feed.snapshot()), "");

    feed.end("the view was stopped (signal 2)");
    sent = framesIn(viewer->due(feed.snapshot()));
    ASSERT_EQ(sent.size(), 2u);
    const json::Value status = json::parse(sent[0].payload);
    EXPECT_EQ(status.at("op").string, "status");
    EXPECT_EQ(status.at("message").string, "the view was stopped (signal 2)");
    EXPECT_EQ(sent[1].opcode, ws::kClose);
    EXPECT_TRUE(viewer->ended());
}

}  // namespace

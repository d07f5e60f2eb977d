// Each way a block can break is one lost scan with its reason; the stream
// goes on with the next block intact, and nothing of a broken block is ever
// handed out as data.
#include "ConsoleCapture.h"
#include "StreamSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using streamtest::kFirst;
using streamtest::kLast;
using streamtest::readMany;
using streamtest::streamingSensor;
using testlink::editLastDataLine;
using testlink::onReply;
using testlink::SimLink;

namespace {

// A SCIP2 block: echo, status, time stamp, data lines, end line.
constexpr size_t kTimeStampLine = 2, kFirstDataLine = 3;

}  // namespace

TEST(BrokenBlock, IsOneLostScanWithItsReasonAndTheNextIsIntact) {
    struct Case {
        const char *name;
        int protocol;
        sim::Fault fault;
        const char *reason;  // part of the reason given
    };
    const Case cases[] = {
        {"wrong echo", 2, sim::faults::wrongEcho("MD0044072502000\n"), "wrong echo"},
        {"wrong status", 2, sim::faults::status("0E"), "status \"0Ee\""},
        {"cut line", 2, sim::faults::cutLine(kFirstDataLine + 2, 20), "paused"},
        {"data line missing", 2, [](sim::Lines &r) { r.erase(r.begin() + kFirstDataLine); },
         "characters of values instead of"},
        {"a group too many", 2, editLastDataLine([](std::string &line) {
             line = testlink::scip2DataLine({1000, 1000}, 3);
         }),
         "instead of"},
        {"check character wrong", 2, sim::faults::corrupt(kFirstDataLine + 4, 10, 'z'), "check character"},
        {"time stamp does not decode", 2, sim::faults::corrupt(kTimeStampLine, 4, '!'), "time stamp"},
        {"time stamp cut", 2, sim::faults::replaceLine(kTimeStampLine, "0\n"), "time stamp"},
        {"end line missing", 2, sim::faults::dropEndLine(), "end line is missing"},
        {"data line too long", 2, sim::faults::insertLines(kFirstDataLine, {std::string(90, '0') + "\n"}),
         "characters"},
        {"SCIP1 wrong status", 1, sim::faults::status("4"), "status \"4\""},
        {"SCIP1 data line missing", 1, [](sim::Lines &r) { r.erase(r.begin() + 3); }, "instead of"},
        {"SCIP1 wrong echo", 1, sim::faults::wrongEcho("G00010001\n"), "wrong echo"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SimLink link(streamingSensor(c.protocol));
        // SCIP2: reply 0 answers the command, blocks follow; the third block
        // breaks. SCIP1: the third scan's reply breaks.
        link.sensor.inject(c.protocol == 2 ? "MD" : "G", onReply(c.protocol == 2 ? 3 : 2, c.fault), -1);
        scipStream *stream = scipStreamStart(link.port, kFirst, kLast, 1, 0, ENC_3CHAR);
        ASSERT_NE(stream, nullptr);
        std::vector<streamtest::Read> reads;
        {
            testsupport::ConsoleCapture console;  // out-of-range characters report themselves
            reads = readMany(stream, 6);
        }
        testsupport::ConsoleCapture console;
        scipStreamStop(stream);
        console.finish();
        ASSERT_EQ(reads.size(), 6u);
        const auto sent = link.sensor.sentScans();
        for (size_t k = 0; k < reads.size(); ++k) {
            SCOPED_TRACE("read " + std::to_string(k));
            EXPECT_EQ(reads[k].scan.sequence, k);
            if (k == 2) {
                ASSERT_EQ(reads[k].result, SCIP_STREAM_LOST);
                EXPECT_NE(reads[k].reason.find(c.reason), std::string::npos) << reads[k].reason;
                EXPECT_EQ(reads[k].scan.values, nullptr);
                EXPECT_EQ(reads[k].scan.count, 0);
                continue;
            }
            ASSERT_EQ(reads[k].result, SCIP_STREAM_SCAN) << reads[k].reason;
            EXPECT_EQ(reads[k].values, sent[k]);
        }
    }
}

// A character out of range under a sound check character breaks no block:
// its value is -1, said on the console with the text from there on, and the
// rest of the scan is the sensor's.
TEST(BrokenBlock, AValueOutOfRangeIsMinusOneAndTheScanStands) {
    SimLink link(streamingSensor());
    const size_t line = kFirstDataLine + 1;  // its first character is the second of group 21
    link.sensor.inject("MD",
                       onReply(3,
                               [line](sim::Lines &reply) {
                                   sim::faults::corrupt(line, 0, '~')(reply);
                                   testlink::resealLine(line)(reply);
                               }),
                       -1);
    scipStream *stream = scipStreamStart(link.port, kFirst, kLast, 1, 0, ENC_3CHAR);
    ASSERT_NE(stream, nullptr);
    std::vector<streamtest::Read> reads;
    testsupport::ConsoleCapture console;
    reads = readMany(stream, 4);
    console.finish();
    streamtest::stopQuietly(stream);
    ASSERT_EQ(reads.size(), 4u);
    const auto sentScans = link.sensor.sentScans();
    ASSERT_GE(sentScans.size(), 3u);
    const std::vector<int> &sent = sentScans[2];
    ASSERT_EQ(sent.size(), static_cast<size_t>(kLast - kFirst + 1));
    std::string text;
    for (int value : sent) text += sim::encode(value, 3);
    text.replace(64, 1, "~");
    std::vector<int> expected = sent;
    expected[21] = -1;
    ASSERT_EQ(reads[2].result, SCIP_STREAM_SCAN) << reads[2].reason;
    EXPECT_EQ(reads[2].values, expected);
    // The text shown runs from the character to the end of the scan's text.
    EXPECT_EQ(console.err(), "Could not decode : " + text.substr(64) + "\n");
}

// Replies broken on the line: corrupted characters, lines cut short, blocks
// with groups too many or too few, garbage status lines. The call fails or
// marks the entry -1; it never decodes anything from outside the reply, and
// the line is fit for the next command afterwards.
#include "CallCost.h"
#include "ConsoleCapture.h"
#include "SimLink.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using testlink::editLastDataLine;
using testlink::onReply;
using testlink::resealLine;
using testlink::SimLink;
namespace faults = sim::faults;

namespace {

constexpr int kFirst = 0, kLast = 768;

struct BrokenReply {
    const char *name;
    sim::Fault fault;
    bool fails;            // the call returns nothing
    int minusOneEntry;     // otherwise: this entry is -1 and all others are the scene's
};

// Reply lines of a single scan: echo, status, time stamp, data lines, end.
constexpr size_t kFirstDataLine = 3;

// One character of a line off by one bit, still inside the code: without
// its check character the value would pass for a valid range.
sim::Fault flipLowBit(size_t index, size_t column) {
    return [index, column](sim::Lines &reply) {
        if (index < reply.size() && column < reply[index].size()) reply[index][column] ^= 1;
    };
}

const std::vector<BrokenReply> &brokenReplies() {
    static const std::vector<BrokenReply> cases = {
        // Out of the code but sealed with a fitting check character: the
        // line is sound, the group undecodable.
        {"a data character below the code",
         faults::chain({faults::corrupt(kFirstDataLine, 4, ' '), resealLine(kFirstDataLine)}), false, 1},
        {"a data character above the code",
         faults::chain({faults::corrupt(kFirstDataLine + 1, 0, '~'), resealLine(kFirstDataLine + 1)}), false, 21},
        // Changed on the line: the check character no longer fits.
        {"a data character changed within the code", flipLowBit(kFirstDataLine + 1, 7), true, -1},
        {"a data character changed outside the code", faults::corrupt(kFirstDataLine, 4, ' '), true, -1},
        {"a wrong check character", faults::corrupt(kFirstDataLine + 2, 64, '!'), true, -1},
        {"the time stamp changed", flipLowBit(2, 1), true, -1},
        {"a NUL in a data line", faults::corrupt(kFirstDataLine, 0, '\0'), true, -1},
        {"a data line cut short by a pause", faults::cutLine(kFirstDataLine + 2, 30), true, -1},
        {"a data line cut to one character", faults::cutLine(kFirstDataLine + 2, 1), true, -1},
        {"the last data line cut before its check character",
         editLastDataLine([](std::string &line) { line = line.substr(0, line.size() - 3) + "\n"; }), true, -1},
        {"a group too many", editLastDataLine([](std::string &line) { line.insert(0, "000"); }), true, -1},
        {"a group too few", editLastDataLine([](std::string &line) { line.erase(0, 3); }), true, -1},
        {"a data line of 200 characters", faults::replaceLine(kFirstDataLine, std::string(200, '0') + "\n"), true,
         -1},
        {"a data line too many", faults::insertLines(kFirstDataLine, {"000000P\n"}), true, -1},
        {"no data lines", faults::keepLines(kFirstDataLine), true, -1},
        {"the end line lost", faults::dropEndLine(), true, -1},
        {"a status line of garbage", faults::statusLine("\x7f\x13\xfe#garbage%s%n\n"), true, -1},
        {"a status line without line feed", faults::statusLine("0"), true, -1},
        {"an echo of garbage", faults::wrongEcho("%s%s%s%n\x01\n"), true, -1},
        {"a time stamp line of garbage", faults::replaceLine(2, std::string(300, '\xff') + "\n"), true, -1},
    };
    return cases;
}

void expectSceneExcept(const std::vector<int> &got, const std::vector<int> &scene, int minusOneEntry) {
    ASSERT_EQ(got.size(), scene.size());
    for (size_t i = 0; i < got.size(); ++i) {
        if (static_cast<int>(i) == minusOneEntry)
            EXPECT_EQ(got[i], -1) << "entry " << i;
        else
            EXPECT_EQ(got[i], scene[i]) << "entry " << i;
    }
}

// The handle takes a good scan after the broken one.
void expectGoodScanNext(tPort *port, const std::vector<int> &scene) {
    int count = 0;
    int *scan = nullptr;
    robust::quietly([&] { scan = scip2GetScan(port, kFirst, kLast, 1, ENC_3CHAR, &count); });
    ASSERT_NE(scan, nullptr) << "the line was not left fit for the next command";
    EXPECT_EQ(std::vector<int>(scan, scan + count), scene);
    free(scan);
}

}  // namespace

TEST(BrokenReply, SingleScanFailsOrMarksTheEntry) {
    const std::vector<int> scene = sim::Sensor::sceneRanges(kFirst, kLast, 1, 3);
    for (const BrokenReply &c : brokenReplies()) {
        SCOPED_TRACE(c.name);
        SimLink link;
        ASSERT_EQ(scip2StartStoringScan(link.port), 0);
        link.sensor.inject("GD", c.fault);
        int count = 0;
        int *scan = nullptr;
        robust::quietly([&] { scan = scip2GetScan(link.port, kFirst, kLast, 1, ENC_3CHAR, &count); });
        if (c.fails) {
            EXPECT_EQ(scan, nullptr);
        } else {
            ASSERT_NE(scan, nullptr);
            expectSceneExcept(std::vector<int>(scan, scan + count), scene, c.minusOneEntry);
        }
        free(scan);
        expectGoodScanNext(link.port, scene);
    }
}

TEST(BrokenReply, MeasurementFailsOrMarksTheEntry) {
    // The same faults in the second of three blocks (reply 0 is the
    // command's own reply, blocks follow).
    const std::vector<int> scene = sim::Sensor::sceneRanges(kFirst, kLast, 1, 3);
    constexpr int kScans = 3;
    for (const BrokenReply &c : brokenReplies()) {
        SCOPED_TRACE(c.name);
        SimLink link;
        link.sensor.inject("MD", onReply(2, c.fault), -1);
        int count = 0;
        int **scans = nullptr;
        robust::quietly([&] { scans = scip2MeasureScan(link.port, kFirst, kLast, 1, 0, kScans, ENC_3CHAR, &count); });
        if (c.fails) {
            EXPECT_EQ(scans, nullptr);
        } else {
            ASSERT_NE(scans, nullptr);
            for (int k = 0; k < kScans; ++k)
                expectSceneExcept(std::vector<int>(scans[k], scans[k] + count), scene, k == 1 ? c.minusOneEntry : -1);
        }
        scip2FreeScan(scans, kScans);
        // A failed measurement leaves the handle measuring; stopping it
        // makes the line fit again.
        int started = -1;
        robust::quietly([&] {
            scip2StopStoringScan(link.port);
            started = scip2StartStoringScan(link.port);
        });
        ASSERT_EQ(started, 0);
        expectGoodScanNext(link.port, scene);
    }
}

TEST(BrokenReply, ReportsSurviveGarbage) {
    // Report lines are copied, never used as a format: a line full of
    // conversions reaches the console unchanged.
    const std::string hostile = "%s%s%n%x%p\n";
    SimLink link;
    link.sensor.inject("II", faults::insertLines(3, {hostile, std::string(150, 'x') + "\n"}));
    testsupport::ConsoleCapture console;
    const int result = scip2ShowStatus(link.port);
    const std::string out = console.out();
    EXPECT_EQ(result, 0);
    EXPECT_NE(out.find(hostile), std::string::npos);
    EXPECT_NE(out.find(std::string(150, 'x') + "\n"), std::string::npos);
}

// Continuous measurement of a SCIP2 sensor.
#include "ConsoleCapture.h"
#include "SimLink.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>

#include <string>
#include <vector>

using testlink::onReply;
using testlink::SimLink;
using testsupport::ConsoleCapture;
using Commands = std::vector<std::string>;

namespace {

constexpr int kFirst = 44;
constexpr int kLast = 725;

std::vector<std::vector<int>> toVectors(int **scans, int scanCount, int count) {
    std::vector<std::vector<int>> all;
    for (int k = 0; k < scanCount; ++k) all.emplace_back(scans[k], scans[k] + count);
    return all;
}

}  // namespace

TEST(Scip2MeasureScan, ScansEqualWhatTheSensorSent) {
    struct Case {
        EncType_t enc;
        int group, interval, scans;
        int stateBefore;
        const char *line;
    };
    const Case cases[] = {
        {ENC_3CHAR, 1, 0, 3, STATE_LASER_OFF, "MD0044072501003\n"},
        {ENC_2CHAR, 3, 2, 4, STATE_LASER_ON, "MS0044072503204\n"},
        {ENC_3CHAR, 0, 9, 2, STATE_TIME_ADJUST, "MD0044072500902\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        SimLink link;
        link.port->state = c.stateBefore;
        int count = -7;
        int **scans = scip2MeasureScan(link.port, kFirst, kLast, c.group, c.interval, c.scans, c.enc, &count);
        ASSERT_NE(scans, nullptr);
        const int width = c.enc == ENC_2CHAR ? 2 : 3;
        EXPECT_EQ(count, static_cast<int>(sim::Sensor::sceneRanges(kFirst, kLast, c.group, width).size()));
        const auto sent = link.sensor.sentScans();
        ASSERT_EQ(sent.size(), static_cast<size_t>(c.scans));
        EXPECT_EQ(toVectors(scans, c.scans, count), sent);
        EXPECT_EQ(sent.front(), sim::Sensor::sceneRanges(kFirst, kLast, c.group, width));
        EXPECT_EQ(link.port->state, c.stateBefore);
        EXPECT_EQ(link.sensor.commands(), Commands{c.line});
        EXPECT_EQ(scip2FreeScan(scans, c.scans), 0);
    }
}

TEST(Scip2MeasureScan, ZeroScansGiveAnEmptyArray) {
    sim::Config config;
    config.endlessOnZeroScans = false;  // only the command's own reply
    SimLink link(config);
    link.port->state = STATE_LASER_ON;
    int count = -7;
    ConsoleCapture console;
    int **scans = scip2MeasureScan(link.port, 0, 99, 1, 0, 0, ENC_2CHAR, &count);
    EXPECT_EQ(console.out(), "status = 00P\n");
    EXPECT_EQ(console.err(), "");
    ASSERT_NE(scans, nullptr);
    EXPECT_EQ(count, 100);
    EXPECT_EQ(link.port->state, STATE_LASER_ON);
    EXPECT_EQ(link.sensor.commands(), Commands{"MS0000009901000\n"});
    EXPECT_TRUE(link.sensor.sentScans().empty());
    EXPECT_EQ(scip2FreeScan(scans, 0), 0);
}

TEST(Scip2MeasureScan, ArgumentsTheLineCannotCarryAreRefused) {
    struct Case {
        int first, last, group, interval, scans;
    };
    const Case cases[] = {
        {0, 10, 1, 0, 100}, {0, 10, 1, 0, -1}, {0, 10, 1, 10, 1}, {0, 10, 1, -1, 1},
        {10, 5, 1, 0, 1},   {0, 10000, 1, 0, 1}, {0, 10, 100, 0, 1},
    };
    SimLink link;
    for (const Case &c : cases) {
        int count = -7;
        ConsoleCapture console;
        EXPECT_EQ(scip2MeasureScan(link.port, c.first, c.last, c.group, c.interval, c.scans, ENC_3CHAR, &count),
                  nullptr);
        const std::string expected =
            "Invalid scan arguments: first " + std::to_string(c.first) + ", last " + std::to_string(c.last) +
            ", group " + std::to_string(c.group) + ", interval " + std::to_string(c.interval) + ", scans " +
            std::to_string(c.scans) +
            " (steps 0 to 9999, last not below first, group 0 to 99, interval 0 to 9, scans 0 to 99)\n";
        EXPECT_EQ(console.err(), expected);
        EXPECT_EQ(console.out(), "");
        EXPECT_EQ(count, -7);
        EXPECT_EQ(link.port->state, STATE_LASER_OFF);
    }
    EXPECT_EQ(link.sensor.commands(), Commands{});
}

// A failed command reply leaves the handle alone; a failed block leaves it
// measuring, and every scan already received is released with the rest.
// Where blocks still come after the failure, the drain may see them (unless
// they were still queued when it discarded the queues): then it stops the
// sensor with "QT" and the handle says the laser is off.
TEST(Scip2MeasureScan, BrokenRepliesFail) {
    const std::string extraGroup = testlink::scip2DataLine({1234}, 3);
    const std::string stopped = "skipReceiveBuf: the sensor is streaming measurement blocks; asking it to stop measuring\n";
    struct Case {
        const char *name;
        sim::Fault fault;
        int stateAfter;    // unless the drain stopped the sensor
        bool counted;      // the value count was stored
        std::string err;   // exact standard error text (before a stop's line), or "-" to skip
        bool blocksAfter;  // blocks follow the failure
    };
    const Case cases[] = {
        {"failure status of the command (the blocks still come)", onReply(0, sim::faults::status("02")),
         STATE_LASER_ON, false, "-", true},
        {"command reply without end line", onReply(0, sim::faults::dropEndLine()), STATE_LASER_ON, false, "-", true},
        {"third block cut short", onReply(3, sim::faults::keepLines(6)), STATE_MEASURING, true, "", false},
        {"wrong grouping in a block's echo", onReply(1, sim::faults::wrongEcho("MD0044072502003\n")),
         STATE_MEASURING, true, "INVALID ECHO BACK\n\tExp : MD0044072501003\n\tRec : MD0044072502003\n\n", true},
        {"normal status in a block", onReply(2, sim::faults::statusLine("00P\n")), STATE_MEASURING, true,
         "STATUS CHECK FAILED : 00P\n", true},
        {"no status in the last block", onReply(3, sim::faults::keepLines(1)), STATE_MEASURING, true, "NO STATUS\n",
         false},
        {"no time stamp in the last block", onReply(3, sim::faults::keepLines(2)), STATE_MEASURING, true,
         "NO TIME-STAMP\n", false},
        {"one group too many in a block",
         onReply(2, [extraGroup](sim::Lines &r) { r.insert(r.end() - 1, extraGroup); }), STATE_MEASURING, true, "",
         false},
        {"a block missing", onReply(3, sim::faults::silence()), STATE_MEASURING, true, "NO ECHO BACK\n", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SimLink link;
        link.port->state = STATE_LASER_ON;
        link.sensor.inject("MD", c.fault, -1);
        int count = -7;
        ConsoleCapture console;
        EXPECT_EQ(scip2MeasureScan(link.port, kFirst, kLast, 1, 0, 3, ENC_3CHAR, &count), nullptr);
        console.finish();
        const Commands sent = link.sensor.commands();
        const bool stopSent = std::find(sent.begin(), sent.end(), "QT\n") != sent.end();
        if (!c.blocksAfter) {
            EXPECT_FALSE(stopSent);
        }
        EXPECT_EQ(link.port->state, stopSent ? STATE_LASER_OFF : c.stateAfter);
        EXPECT_EQ(count, c.counted ? kLast - kFirst + 1 : -7);
        if (c.err != "-") {
            EXPECT_EQ(console.err(), stopSent ? c.err + stopped : c.err);
        }
    }
}

TEST(Scip2MeasureScan, EchoDifferingOnlyInTheScanCountIsAccepted) {
    SimLink link;
    link.sensor.inject("MD", onReply(2, sim::faults::wrongEcho("MD0044072501099\n")), -1);
    int count = 0;
    int **scans = scip2MeasureScan(link.port, kFirst, kLast, 1, 0, 3, ENC_3CHAR, &count);
    ASSERT_NE(scans, nullptr);
    EXPECT_EQ(toVectors(scans, 3, count), link.sensor.sentScans());
    EXPECT_EQ(scip2FreeScan(scans, 3), 0);
}

TEST(Scip2MeasureScan, MeasuringStateOfAFailedCallSurvivesTheNext) {
    SimLink link;
    link.sensor.inject("MS", onReply(1, sim::faults::statusLine("00P\n")), -1);
    int count = 0;
    EXPECT_EQ(scip2MeasureScan(link.port, kFirst, kLast, 1, 0, 1, ENC_2CHAR, &count), nullptr);
    EXPECT_EQ(link.port->state, STATE_MEASURING);
    int **scans = scip2MeasureScan(link.port, kFirst, kLast, 1, 0, 1, ENC_2CHAR, &count);
    ASSERT_NE(scans, nullptr);
    EXPECT_EQ(link.port->state, STATE_MEASURING);
    scip2FreeScan(scans, 1);
    // A single scan refuses a measuring handle until the laser is switched.
    EXPECT_EQ(scip2GetScan(link.port, kFirst, kLast, 1, ENC_2CHAR, &count), nullptr);
    EXPECT_EQ(scip2StopStoringScan(link.port), 0);
    EXPECT_EQ(link.port->state, STATE_LASER_OFF);
}

TEST(Scip2FreeScan, NullArrayAndPartlyNullEntries) {
    EXPECT_EQ(scip2FreeScan(nullptr, 3), 1);
    int **scans = static_cast<int **>(calloc(3, sizeof(int *)));
    scans[1] = static_cast<int *>(malloc(4 * sizeof(int)));
    EXPECT_EQ(scip2FreeScan(scans, 3), 0);
    int **none = static_cast<int **>(malloc(sizeof(int *)));
    none[0] = nullptr;
    EXPECT_EQ(scip2FreeScan(none, -1), 0);
}

// The allocator keeps a released measurement's memory for the next one: a
// measurement of 99 scans is about 270 KB, past glibc's trim threshold, and
// were it given back to the system at every release, each measurement would
// fault it in again. glibc's main arena (this thread's) grows and shrinks
// with the program break; the sanitizers bring allocators of their own.
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
TEST(Scip2FreeScan, ReleasedMeasurementStaysWithTheAllocator) {
    SimLink link;
    link.port->state = STATE_LASER_ON;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        int count = 0;
        int **scans = scip2MeasureScan(link.port, kFirst, kLast, 1, 0, 99, ENC_3CHAR, &count);
        ASSERT_NE(scans, nullptr);
        const void *breakBefore = sbrk(0);
        EXPECT_EQ(scip2FreeScan(scans, 99), 0);
        EXPECT_EQ(sbrk(0), breakBefore);
    }
}
#endif

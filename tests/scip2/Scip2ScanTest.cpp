// Single scans of a SCIP2 sensor: the command line, the decoded values, the
// refusals and the broken replies.
#include "ConsoleCapture.h"
#include "SimLink.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using testlink::SimLink;
using testlink::toVector;
using testsupport::ConsoleCapture;
using Commands = std::vector<std::string>;

namespace {

// Both ends are included, so the range has 725 - 44 + 1 = 682 steps. They appear in command lines
// as 0044 and 0725.
constexpr int kFirst = 44;
constexpr int kLast = 725;

// A SCIP2 link with the laser switched on for real.
struct LaserOnLink : SimLink {
    // A constructor cannot use the ASSERT macros, which return from the function, so a failure
    // here is recorded and the test goes on. The BM command it sends is the first entry in the
    // sensor's log.
    LaserOnLink() {
        EXPECT_EQ(scip2StartStoringScan(port), 0);
    }
};

}  // namespace

TEST(Scip2GetScan, FullScanEqualsTheScene) {
    struct Case {
        EncType_t enc;
        int width;
        int first, last, group;
        const char *line;
    };
    // The line is GD for three characters or GS for two, then first and last step in four digits
    // each and the group in two. Group 0 is sent as 00 and gives one value per step.
    const Case cases[] = {
        {ENC_3CHAR, 3, kFirst, kLast, 1, "GD0044072501\n"},
        {ENC_3CHAR, 3, kFirst, kLast, 0, "GD0044072500\n"},
        {ENC_3CHAR, 3, kFirst, kLast, 3, "GD0044072503\n"},
        {ENC_2CHAR, 2, kFirst, kLast, 1, "GS0044072501\n"},
        {ENC_2CHAR, 2, kFirst, kLast, 0, "GS0044072500\n"},
        {ENC_2CHAR, 2, kFirst, kLast, 3, "GS0044072503\n"},
        // Any value but ENC_2CHAR means three characters (0 is within the type's range in C++).
        {static_cast<EncType_t>(0), 3, 0, 10, 3, "GD0000001003\n"},
    };
    LaserOnLink link;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        // -7 can never be a real count, so a count that was not stored is recognisable.
        int count = -7;
        int *scan = scip2GetScan(link.port, c.first, c.last, c.group, c.enc, &count);
        ASSERT_NE(scan, nullptr);
        // The width is part of the expectation because two characters of six bits reach 4095 at
        // most, while three reach 262143.
        const std::vector<int> expected = sim::Sensor::sceneRanges(c.first, c.last, c.group, c.width);
        EXPECT_EQ(count, static_cast<int>(expected.size()));
        EXPECT_EQ(toVector(scan, count), expected);
        // The link is shared by the cases and its log keeps growing, so just the newest command is
        // compared.
        EXPECT_EQ(link.sensor.commands().back(), c.line);
        EXPECT_EQ(link.port->state, STATE_LASER_ON);
        // The array belongs to the caller and is released with free().
        free(scan);
    }
    // 682 steps, and 11 steps in groups of 3 round up to 4.
    EXPECT_EQ(sim::Sensor::sceneRanges(kFirst, kLast, 0, 3).size(), 682u);
    EXPECT_EQ(sim::Sensor::sceneRanges(0, 10, 3, 3).size(), 4u);
}

TEST(Scip2GetScan, RefusedUnlessTheLaserIsOn) {
    SimLink link;
    for (int state : {STATE_LASER_OFF, STATE_MEASURING, STATE_TIME_ADJUST, STATE_UNKNOWN}) {
        SCOPED_TRACE(state);
        // Set by hand, so the sensor receives nothing and the empty command log below proves that
        // the refusal happens before any sending.
        link.port->state = state;
        int count = -7;
        ConsoleCapture console;
        EXPECT_EQ(scip2GetScan(link.port, kFirst, kLast, 1, ENC_3CHAR, &count), nullptr);
        EXPECT_EQ(console.out(), "");
        EXPECT_EQ(console.err(), "Can not get a scan (Laser OFF, No stored scan)\n");
        // A refused call leaves the caller's count as it was.
        EXPECT_EQ(count, -7);
        EXPECT_EQ(link.port->state, state);
    }
    EXPECT_EQ(link.sensor.commands(), Commands{});
}

TEST(Scip2GetScan, ArgumentsTheLineCannotCarryAreRefused) {
    struct Case {
        int first, last, group;
    };
    // The limits are tried one by one: reversed order, a negative first step, a five-digit last
    // step, and a group below and above two digits. The last case has its steps in order but both
    // negative.
    const Case cases[] = {{10, 5, 1}, {-1, 5, 1}, {0, 10000, 1}, {0, 10, -1}, {0, 10, 100}, {-5, -1, 0}};
    SimLink link;
    // Without this the laser check would refuse first and the arguments would never be examined.
    // Setting the field directly also keeps the command log empty.
    link.port->state = STATE_LASER_ON;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << " " << c.last << " " << c.group);
        int count = -7;
        ConsoleCapture console;
        EXPECT_EQ(scip2GetScan(link.port, c.first, c.last, c.group, ENC_2CHAR, &count), nullptr);
        EXPECT_EQ(console.out(), "");
        const std::string expected = "Invalid scan arguments: first " + std::to_string(c.first) + ", last " +
                                     std::to_string(c.last) + ", group " + std::to_string(c.group) +
                                     " (steps 0 to 9999, last not below first, group 0 to 99)\n";
        EXPECT_EQ(console.err(), expected);
        EXPECT_EQ(count, -7);
    }
    EXPECT_EQ(link.sensor.commands(), Commands{});
}

// Replies that must fail: no array, the state kept, and the next exchange
// still works (the line is at a command boundary again).
TEST(Scip2GetScan, BrokenRepliesFail) {
    // One further group on a data line of its own. The number 1234 is arbitrary; what matters is
    // that the reply then holds 683 groups instead of 682.
    const std::string extraGroup = testlink::scip2DataLine({1234}, 3);
    struct Case {
        const char *name;
        sim::Fault fault;
        bool countSet;  // the time stamp came, so the count was stored
    };
    // The lines are echo, status, time stamp, data from index 3 on, and the empty end line.
    // Keeping 2 lines therefore loses the stamp, while keeping 10 leaves it and seven data lines.
    const Case cases[] = {
        {"silence", sim::faults::silence(), false},
        {"no time stamp", sim::faults::keepLines(2), false},
        {"block cut short", sim::faults::keepLines(10), true},
        {"end line missing", sim::faults::dropEndLine(), true},
        {"data line cut by a pause", sim::faults::cutLine(5, 10), true},
        {"piece shorter than the trim", sim::faults::cutLine(5, 1), true},
        {"one group too many",
         [extraGroup](sim::Lines &r) { r.insert(r.end() - 1, extraGroup); }, true},
        {"one group too few", testlink::editLastDataLine([](std::string &line) {
             // The last five characters are the group, the check character and the line feed. With
             // 64 data characters per line, 682 groups fill 2046 characters, so the last line
             // shrinks from 62 to 59.
             line.erase(line.size() - 5, 3);  // drop the last group, keep check char and line feed
         }), true},
        {"a trailing partial group", testlink::editLastDataLine([](std::string &line) {
             // Inserted just before the check character, this makes 2047 data characters, which
             // leaves one over when divided into groups of three.
             line.insert(line.size() - 2, "1");
         }), true},
        {"no data lines", [](sim::Lines &r) { r.erase(r.begin() + 3, r.end() - 1); }, true},
        {"data lines of a check character only",
         [](sim::Lines &r) {
             // The loop stops before the last element so that the empty end line survives. Every
             // data line then contributes no group at all.
             for (size_t i = 3; i + 1 < r.size(); ++i) r[i] = "0\n";
         },
         true},
    };
    // The cases share one link on purpose: bytes left behind by one broken reply would disturb the
    // next case.
    LaserOnLink link;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        link.sensor.inject("GD", c.fault);
        int count = -7;
        EXPECT_EQ(scip2GetScan(link.port, kFirst, kLast, 1, ENC_3CHAR, &count), nullptr);
        // The count is stored before the data is read, so it can be 682 although the scan failed.
        // Callers must go by the null pointer, not by the count.
        EXPECT_EQ(count, c.countSet ? kLast - kFirst + 1 : -7);
        EXPECT_EQ(link.port->state, STATE_LASER_ON);
    }
    int count = 0;
    // An unbroken scan after the last fault shows that this one, too, left the line usable.
    int *scan = scip2GetScan(link.port, kFirst, kLast, 1, ENC_3CHAR, &count);
    ASSERT_NE(scan, nullptr);
    EXPECT_EQ(toVector(scan, count), sim::Sensor::sceneRanges(kFirst, kLast, 1, 3));
    free(scan);
}

TEST(Scip2GetScan, GroupTooManyFailsWithoutMessageOrDrain) {
    LaserOnLink link;
    const std::string extraGroup = testlink::scip2DataLine({1234}, 2);
    // Placed before the end line, so the reply is well formed except that it holds one value more
    // than was asked for.
    link.sensor.inject("GS", [extraGroup](sim::Lines &r) { r.insert(r.end() - 1, extraGroup); });
    int count = 0;
    ConsoleCapture console;
    EXPECT_EQ(scip2GetScan(link.port, kFirst, kLast, 1, ENC_2CHAR, &count), nullptr);
    // Both streams are compared whole: apart from the normal status nothing is printed, so the
    // null pointer is what tells the caller of the failure.
    EXPECT_EQ(console.out(), "status = 00P\n");
    EXPECT_EQ(console.err(), "");
}

TEST(Scip2GetScan, FailureStatusOnBothStreams) {
    LaserOnLink link;
    link.sensor.inject("GD", sim::faults::status("10"));
    int count = -7;
    ConsoleCapture console;
    EXPECT_EQ(scip2GetScan(link.port, kFirst, kLast, 1, ENC_3CHAR, &count), nullptr);
    const std::string status = testlink::scip2Status("10");
    // Standard output is compared by its beginning, standard error as a whole. The same status
    // text must appear on both.
    EXPECT_EQ(console.out().rfind("status = " + status, 0), 0u) << console.out();
    EXPECT_EQ(console.err(), "STATUS CHECK FAILED : " + status);
    // A failure status comes before any time stamp, so the count is not stored.
    EXPECT_EQ(count, -7);
}

TEST(Scip2GetScan, CharacterOutOfRangeGivesMinusOneAndTheRestDecoded) {
    LaserOnLink link;
    // Line 3 is the first data line; its second group (characters 3 to 5),
    // the line sealed with a fitting check character.
    link.sensor.inject("GD", sim::faults::chain({sim::faults::corrupt(3, 4, '~'), testlink::resealLine(3)}));
    int count = 0;
    ConsoleCapture console;
    int *scan = scip2GetScan(link.port, kFirst, kLast, 1, ENC_3CHAR, &count);
    // One undecodable character does not fail the scan, so callers have to expect -1 among the
    // values.
    ASSERT_NE(scan, nullptr);
    std::vector<int> expected = sim::Sensor::sceneRanges(kFirst, kLast, 1, 3);
    // Character 4 is the middle of characters 3 to 5, the group with index 1. '~' lies above 'o',
    // the highest code used. Since the line was resealed, the check character passes and the fault
    // reaches the decoder.
    expected[1] = -1;
    EXPECT_EQ(toVector(scan, count), expected);
    EXPECT_EQ(console.err().rfind("Could not decode : ~", 0), 0u) << console.err();
    free(scan);
}

TEST(Scip2GetScan, LongLinesGiveOnly64) {
    LaserOnLink link;
    // The six characters go in after the 64 regular ones, and the new check character covers all
    // 70, so the line is not rejected for its sum.
    link.sensor.inject("GD", sim::faults::chain({
                                 [](sim::Lines &r) { r[4].insert(64, "oooooo"); },  // 70 data characters
                                 testlink::resealLine(4),
                             }));
    int count = 0;
    int *scan = scip2GetScan(link.port, kFirst, kLast, 1, ENC_3CHAR, &count);
    ASSERT_NE(scan, nullptr);
    // The surplus is dropped without failing the scan. Were it kept, six characters would add two
    // groups in the middle, shifting the later values and giving 684 instead of 682.
    EXPECT_EQ(toVector(scan, count), sim::Sensor::sceneRanges(kFirst, kLast, 1, 3));
    free(scan);
}

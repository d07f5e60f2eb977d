// Character decoding and the step/angle conversion: pure functions.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "ConsoleCapture.h"
#include "scip.h"

using testsupport::ConsoleCapture;

namespace {

// Checks scipDecode, id2step and step2rad against fixed tables and values, with no sensor
// involved. The decoding tests also capture the error stream, since a bad character is reported
// there as well as through the result -1.
struct DecodeCase {
    const char *text;
    int count;
    int value;
};

TEST(ScipDecode, DecodesSixBitCharactersMostSignificantFirst) {
    // Each character carries its code minus that of '0' as six bits. "CB" gives 19 and 18, so 19 *
    // 64 + 18 = 1234.
    const DecodeCase cases[] = {
        {"CB", 2, 1234},      {"1Dh", 3, 5432},     {"oooo", 4, 16777215}, {"00", 2, 0},
        {"oo", 2, 4095},      {"ooo", 3, 262143},   {"0", 1, 0},           {"o", 1, 63},
        {"anything", 0, 0},   {"", 0, 0},           {"CBxyz", 2, 1234},  // needs no terminator
    };
    ConsoleCapture console;
    for (const auto &c : cases) EXPECT_EQ(scipDecode(c.text, c.count), c.value) << c.text;
    EXPECT_EQ(console.err(), "");
}

struct BadDecodeCase {
    const char *text;
    int count;
    const char *message;
};

TEST(ScipDecode, OutOfRangeCharacterPrintsTheRestAndGivesMinusOne) {
    const BadDecodeCase cases[] = {
        {"0p0", 3, "Could not decode : p0\n"},      // above "o"
        {"1 2", 3, "Could not decode :  2\n"},      // a blank, below "0"
        {"1\n", 2, "Could not decode : \n\n"},      // a line feed
        {"1", 3, "Could not decode : \n"},          // text ends early: the terminator
        {"\x80" "0", 2, "Could not decode : \x80" "0\n"},  // high bit set
    };
    for (const auto &c : cases) {
        // A fresh capture for each case, so that err() holds only that case's message.
        ConsoleCapture console;
        EXPECT_EQ(scipDecode(c.text, c.count), -1) << c.text;
        EXPECT_EQ(console.err(), c.message);
    }
}

TEST(ScipDecode, NegativeCountReadsNothing) {
    ConsoleCapture console;
    // The null pointer proves that the text is not touched when the count is negative.
    EXPECT_EQ(scipDecode(nullptr, -1), -1);
    EXPECT_EQ(console.err(), "");
}

TEST(Id2Step, FirstStepOfTheGroupAtAPosition) {
    EXPECT_EQ(id2step(44, 0, 10), 54);
    // Group 0 counts as group 1, so both give 44 + 1 * 10 = 54, while group 3 gives 44 + 30 = 74.
    EXPECT_EQ(id2step(44, 1, 10), 54);
    EXPECT_EQ(id2step(44, 3, 10), 74);
    for (int group : {0, 1, 3, 99}) EXPECT_EQ(id2step(44, group, 0), 44);
    EXPECT_EQ(id2step(100, -2, 3), 94);  // used unchanged, as asked
}

TEST(Step2Rad, ZeroStraightAheadGrowingWithTheStep) {
    EXPECT_EQ(step2rad(384), 0.0);
    // 640 is 256 steps past the front and a quarter turn, so a full turn has 1024 steps and one
    // step is 360 / 1024 = 0.3515625 degrees.
    EXPECT_EQ(step2rad(640), 1.5707963267948966);
    EXPECT_EQ(step2rad(128), -1.5707963267948966);
    EXPECT_EQ(step2rad(896), M_PI);
    EXPECT_DOUBLE_EQ(step2rad(0), -2.356194490192345);
    EXPECT_DOUBLE_EQ(step2rad(768), 2.356194490192345);
    EXPECT_DOUBLE_EQ(step2rad(1024), 3.9269908169872414);  // not folded into a range
    EXPECT_DOUBLE_EQ(step2rad(385) * 180.0 / M_PI, 0.3515625);
}

}  // namespace

// Command lines built piece by piece must be the text snprintf gives for
// the same pieces, whatever the values: fields that fit, negative values,
// values wider than their field, and lines longer than the buffer.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "scipCommand.h"

namespace {

struct FieldCase {
    int value;
    int width;
};

TEST(CommandLine, FieldsAreWhatSnprintfWrites) {
    const FieldCase cases[] = {
        {0, 4},  {44, 4},       {725, 4},     {9999, 4},   {10000, 4}, {-1, 4},    {-123, 2}, {1, 2},
        {99, 2}, {100, 2},      {0, 1},       {7, 1},      {12, 1},    {0, 0},     {5, 0},    {123456789, 9},
        {3, 10}, {2147483647, 4}, {-2147483647 - 1, 4}, {115200, 6},
    };
    for (const FieldCase &c : cases) {
        char want[scip::kCmdBufSize];
        snprintf(want, sizeof want, "MD%0*d\n", c.width, c.value);
        scip::CommandLine line;
        EXPECT_STREQ(line.add("MD").add(c.value, c.width).add("\n").c_str(), want) << c.value << " width " << c.width;
    }
}

// A line longer than the buffer is cut where snprintf cuts it, in a
// literal piece or inside a field.
TEST(CommandLine, ALongLineIsCutAsSnprintfCutsIt) {
    for (int lead = 0; lead < scip::kCmdBufSize + 2; ++lead) {
        const std::string prefix(static_cast<size_t>(lead), 'x');
        char want[scip::kCmdBufSize];
        snprintf(want, sizeof want, "%s%04d%02d%0*d\n", prefix.c_str(), 44, -5, 6, 1234567);
        scip::CommandLine line;
        line.add(prefix.c_str()).add(44, 4).add(-5, 2).add(1234567, 6).add("\n");
        EXPECT_STREQ(line.c_str(), want) << lead;
    }
}

}  // namespace

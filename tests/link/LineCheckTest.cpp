// The check character of SCIP2 lines: the library's sum, taken sixteen
// characters at a time, against the simulated sensor's own, for every
// length up to past several steps and every byte value.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "SimSensor.h"
#include "scipLineCheck.h"

namespace {

TEST(CheckCharacter, EqualsTheSensorsForEveryLengthAndByte) {
    std::mt19937 rng(7);
    for (size_t length = 0; length <= 100; ++length) {
        for (int round = 0; round < 20; ++round) {
            std::string text(length, '\0');
            for (char &c : text) c = static_cast<char>(rng() % 256);
            if (round == 0) text.assign(length, static_cast<char>(0xFF));  // the largest sum
            EXPECT_EQ(scip::checkCharacter(text.data(), text.size()), sim::checkChar(text)) << "length " << length;
        }
    }
}

// A whole line passes with its own check character and fails with any
// other, or without its line feed.
TEST(CheckCharacter, ALineFitsOnlyWithItsOwnCheckAndLineFeed) {
    const std::string data(64, 'W');
    const std::string line = data + sim::checkChar(data) + "\n";
    EXPECT_TRUE(scip::lineCheckFits(line.data(), line.size()));
    std::string wrong = line;
    wrong[64] = static_cast<char>(wrong[64] == '0' ? '1' : '0');
    EXPECT_FALSE(scip::lineCheckFits(wrong.data(), wrong.size()));
    EXPECT_FALSE(scip::lineCheckFits(line.data(), line.size() - 1));
}

// The one-pass test of a full data line agrees with the line-by-line one
// on lines that fit, lines with a wrong check character, a line feed among
// the data (which makes it a shorter line), or another character instead of
// the final line feed.
TEST(CheckCharacter, AFullLineStartsTheTextOnlyWhenItFitsWhole) {
    std::mt19937 rng(11);
    for (int round = 0; round < 2000; ++round) {
        std::string data(64, '0');
        for (char &c : data) c = static_cast<char>('0' + rng() % 64);
        std::string text = data + sim::checkChar(data) + "\n" + "next";
        const int fault = round % 4;
        const size_t at = rng() % 66;
        if (fault == 1) text[64] = static_cast<char>(text[64] == 'o' ? '0' : text[64] + 1);
        if (fault == 2) text[at % 64] = '\n';
        if (fault == 3) text[65] = 'x';
        const bool whole = fault == 0;
        EXPECT_EQ(scip::startsWithCheckedLine(text.data(), 64), whole) << "fault " << fault << " at " << at;
        // The same verdict as the line read on its own (a line feed among
        // the data never reaches that test: reading ends the line there).
        if (fault != 2) {
            EXPECT_EQ(scip::lineCheckFits(text.data(), 66), whole) << "fault " << fault;
        }
    }
}

}  // namespace

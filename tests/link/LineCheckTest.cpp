// The check character of SCIP2 lines: the library's sum, taken sixteen
// characters at a time, against the simulated sensor's own, for every
// length up to past several steps and every byte value.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "SimSensor.h"
#include "scipReply.h"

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

// Full lines go out of the text in one pass, with each set of vector
// instructions, up to the first line that is not one (a faulty line, a shorter line, the end line, a line not yet
// whole) or that does not fit the room left, with exactly their data.
TEST(CheckCharacter, FullLinesAreCopiedUpToTheFirstThatIsNotOneOrDoesNotFit) {
    std::vector<scip::DecodeKernel> kernels;
    for (scip::DecodeKernel kernel : {scip::DecodeKernel::scalar, scip::DecodeKernel::avx2, scip::DecodeKernel::avx512})
        if (scip::decodeKernelAvailable(kernel)) kernels.push_back(kernel);
    std::mt19937 rng(13);
    const char *const tails[] = {"", "\n", "0000", "00\n\n"};
    for (int round = 0; round < 2000; ++round) {
        const size_t lines = 1 + rng() % 8;
        const size_t faultyLine = rng() % (lines + 1);  // `lines`: none
        const int fault = 1 + static_cast<int>(rng() % 3);
        std::string text, data;
        for (size_t k = 0; k < lines; ++k) {
            std::string line(64, '0');
            for (char &c : line) c = static_cast<char>('0' + rng() % 64);
            std::string whole = line + sim::checkChar(line) + "\n";
            if (k == faultyLine && fault == 1) whole[64] = static_cast<char>(whole[64] == 'o' ? '0' : whole[64] + 1);
            if (k == faultyLine && fault == 2) whole[rng() % 64] = '\n';
            if (k == faultyLine && fault == 3) whole[65] = 'x';
            text += whole;
            data += line;
        }
        text += tails[round % 4];
        const size_t roomLines = rng() % (lines + 2);
        const size_t room = roomLines * 64 + rng() % 64;
        const size_t expected = std::min(std::min(faultyLine, lines), roomLines);
        for (scip::DecodeKernel kernel : kernels) {
            SCOPED_TRACE("kernel " + std::to_string(static_cast<int>(kernel)));
            std::string to(room, '#');
            const size_t taken = scip::copyFullCheckedLinesWith(kernel, text.data(), text.size(), &to[0], room);
            ASSERT_EQ(taken, expected) << "round " << round << ", fault " << fault << " in line " << faultyLine;
            EXPECT_EQ(to.substr(0, taken * 64), data.substr(0, taken * 64)) << "round " << round;
            // A text that stops inside a line: that line is not taken.
            if (taken > 0) {
                EXPECT_EQ(scip::copyFullCheckedLinesWith(kernel, text.data(), taken * 66 - 1, &to[0], room), taken - 1);
            }
        }
    }
}

}  // namespace

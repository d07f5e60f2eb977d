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

}  // namespace

// The reply grammar's named rules, each case a line that one rule takes and
// another refuses: the calls' and the stream's judgements differ exactly
// where their rules say, and nowhere else. Check characters come from the
// simulated sensor's own sum.
#include <gtest/gtest.h>

#include <string>

#include "SimSensor.h"
#include "scipReply.h"

namespace {

using scip::DataLine;
using scip::DataLineRule;
using scip::EchoRule;
using scip::TimeStampRule;

// The sum covers only the data, and the line feed is added after it, so the line is two characters
// longer than its data: four encoded characters make a line of six.
std::string checked(const std::string &data) { return data + sim::checkChar(data) + "\n"; }
// Picks '0' unless the right check character is '0' itself, and then '1', so the appended
// character differs from the right one whatever the data. Length and line feed stay as checked()
// makes them, which leaves the sum as the only reason to refuse the line.
std::string wronglyChecked(const std::string &data) {
    return data + (sim::checkChar(data) == '0' ? '1' : '0') + "\n";
}

// One received line with the verdict expected from each of the three rules, all judged against the
// same command.
struct EchoCase {
    const char *what;
    std::string line;
    bool exact, measureBlock, streamBlock;
};

// The command has 16 characters with its line feed. The measureBlock rule needs only the first 13,
// "MD00440725010", to agree: a changed scan count lies behind them and passes, while a changed
// interval digit is the 13th and fails. The streamBlock rule also lets the scan count differ, but
// wants the command's length and a closing line feed.
TEST(ReplyGrammar, EchoRulesCompareWhatTheirCallCompares) {
    const std::string cmd = "MD0044072501005\n";
    const EchoCase cases[] = {
        {"the command itself", cmd, true, true, true},
        {"another number of scans", "MD0044072501004\n", false, true, true},
        {"another interval", "MD0044072501105\n", false, false, false},
        {"the first 13 characters and a longer tail", "MD004407250100599\n", false, true, false},
        {"the first 13 characters, cut", "MD00440725010", false, true, false},
        {"12 characters", "MD0044072501", false, false, false},
        {"the command without its line feed", "MD0044072501005", false, true, false},
        {"the command's length without a line feed", "MD00440725010055", false, true, false},
        {"an empty line", "\n", false, false, false},
    };
    for (const EchoCase &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(scip::echoFits(EchoRule::exact, c.line.data(), c.line.size(), cmd.data(), cmd.size()), c.exact);
        EXPECT_EQ(scip::echoFits(EchoRule::measureBlock, c.line.data(), c.line.size(), cmd.data(), cmd.size()),
                  c.measureBlock);
        EXPECT_EQ(scip::echoFits(EchoRule::streamBlock, c.line.data(), c.line.size(), cmd.data(), cmd.size()),
                  c.streamBlock);
    }
    // A short command is compared whole by the exact rule alone.
    EXPECT_TRUE(scip::echoFits(EchoRule::exact, "VV\n", 3, "VV\n", 3));
    // Three characters cannot fill the 13 that this rule compares, so even an identical echo is
    // refused.
    EXPECT_FALSE(scip::echoFits(EchoRule::measureBlock, "VV\n", 3, "VV\n", 3));
}

TEST(ReplyGrammar, StatusLinesAndTheirNumbers) {
    EXPECT_TRUE(scip::isNormalStatus("0\n"));
    EXPECT_TRUE(scip::isNormalStatus("00P\n"));
    EXPECT_FALSE(scip::isNormalStatus("99b\n"));
    EXPECT_FALSE(scip::isNormalStatus("00\n"));
    EXPECT_TRUE(scip::isMeasureBlockStatus("99b\n"));
    EXPECT_FALSE(scip::isMeasureBlockStatus("99\n"));
    // The version decides how a status is read: "3\n" gives 3 under version 1 but -2 under version
    // 2, where "03Q\n" gives 3. A status of zero gives -2 as well, so -2 does not by itself mean a
    // malformed line.
    const struct {
        const char *status;
        int version, number;
    } numbers[] = {{"03Q\n", 2, 3}, {"10A\n", 2, 10}, {"3\n", 1, 3}, {"3\n", 2, -2}, {"0\n", 1, -2}, {"0A\n", 2, -2}, {"x\n", 1, -2}};
    for (const auto &n : numbers)
        EXPECT_EQ(scip::statusNumber(n.status, n.version), n.number) << n.status << " in SCIP" << n.version;
}

// The checkFits rule looks at the check character and the line feed, whatever the number or kind
// of characters before them; the exact rule also demands four characters of the encoding. The last
// case cuts the six-character line to five, which removes just the line feed.
TEST(ReplyGrammar, TimeStampRules) {
    const struct {
        const char *what;
        std::string line;
        bool checkFits, exact;
    } cases[] = {
        {"four encoded characters", checked("0Dh2"), true, true},
        {"three characters", checked("0Dh"), true, false},
        {"five characters", checked("0Dh20"), true, false},
        {"a character out of the encoding", checked("0Dh~"), true, false},
        {"a wrong check character", wronglyChecked("0Dh2"), false, false},
        {"no line feed", checked("0Dh2").substr(0, 5), false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(scip::timeStampFits(TimeStampRule::checkFits, c.line.data(), c.line.size()), c.checkFits);
        EXPECT_EQ(scip::timeStampFits(TimeStampRule::exact, c.line.data(), c.line.size()), c.exact);
    }
    // Each character carries six bits, the first one the highest: a '1' followed by three zero
    // characters is shifted by 3 * 6 = 18 bits.
    EXPECT_EQ(scip::timeStampValue("0001"), 1u);
    EXPECT_EQ(scip::timeStampValue("1000"), 1u << 18);
}

// The two rules part over length. With 66 data characters the calls rule reports data and counts
// 64 of them, while the stream rule answers badLength. A 64-character SCIP1 piece without its line
// feed counts as 63 for the calls and is refused for the stream, as is a line holding nothing but
// its check character.
TEST(ReplyGrammar, DataLineRules) {
    const std::string full(64, 'W');
    const struct {
        const char *what;
        std::string line;
        bool complete;
        scip::BlockFormat format;
        DataLine calls, stream;
    } cases[] = {
        {"the end line", "\n", true, scip::kScip2Block3Char, {DataLine::end, 0}, {DataLine::end, 0}},
        {"a full checked line", checked(full), true, scip::kScip2Block3Char, {DataLine::data, 64}, {DataLine::data, 64}},
        {"a short last line", checked("WWW"), true, scip::kScip2Block3Char, {DataLine::data, 3}, {DataLine::data, 3}},
        {"a wrong check character", wronglyChecked(full), true, scip::kScip2Block3Char, {DataLine::badCheck, 64},
         {DataLine::badCheck, 64}},
        {"a checked line too long", checked(full + "WW"), true, scip::kScip2Block3Char, {DataLine::data, 64},
         {DataLine::badLength, 66}},
        {"a SCIP1 line", full + "\n", true, scip::kScip1Block, {DataLine::data, 64}, {DataLine::data, 64}},
        {"a SCIP1 line too long", full + "WW\n", true, scip::kScip1Block, {DataLine::data, 64},
         {DataLine::badLength, 66}},
        {"a SCIP1 piece without its line feed", full, false, scip::kScip1Block, {DataLine::data, 63},
         {DataLine::badLength, 63}},
        {"no data before the check character", "0\n", true, scip::kScip2Block3Char, {DataLine::data, 0},
         {DataLine::badLength, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const DataLine calls = scip::judgeDataLine(DataLineRule::calls, c.format, c.line.data(), c.line.size(), c.complete);
        const DataLine stream =
            scip::judgeDataLine(DataLineRule::stream, c.format, c.line.data(), c.line.size(), c.complete);
        EXPECT_EQ(calls.kind, c.calls.kind);
        EXPECT_EQ(stream.kind, c.stream.kind);
        // The count is compared only where data is expected; the numbers listed beside end,
        // badCheck and badLength are not tested.
        if (c.calls.kind == DataLine::data) {
            EXPECT_EQ(calls.chars, c.calls.chars);
        }
        if (c.stream.kind == DataLine::data) {
            EXPECT_EQ(stream.chars, c.stream.chars);
        }
    }
}

}  // namespace

// The tool's JSON reader and the recording loader, on small texts.
#include <Errors.h>
#include <Json.h>
#include <Replay.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <malloc.h>
#include <memory>
#include <utility>
#include <stdexcept>
#include <unistd.h>

namespace {

// Feeds short texts to json::parse and small recordings to cli::loadReplay, checking both the
// values read and the texts refused. The parser reports trouble as json::ParseError, while the
// loader turns a bad line or an unreadable file into cli::UsageError with a message that names the
// place. Recordings reach the loader as files: scanLine and pointOf build the text, writeRecording
// stores it under a unique name, and each test removes its file after loading. One test measures
// the heap around a load to hold the size of the result down.
TEST(Json, ReadsNestedValuesOfEveryKind) {
    json::Value v = json::parse(R"( {"a":[1,-2.5e1,{"b":"x\"y\\n"}],"t":true,"f":false,"n":null,"e":{},"l":[]} )");
    ASSERT_EQ(v.kind, json::Value::Object);
    const auto &a = v.at("a").array;
    ASSERT_EQ(a.size(), 3u);
    EXPECT_EQ(a[0].number, 1);
    EXPECT_EQ(a[1].number, -25);
    EXPECT_EQ(a[2].at("b").string, "x\"y\\n");
    EXPECT_TRUE(v.at("t").boolean);
    EXPECT_EQ(v.at("f").kind, json::Value::Bool);
    EXPECT_FALSE(v.at("f").boolean);
    EXPECT_EQ(v.at("n").kind, json::Value::Null);
    EXPECT_TRUE(v.at("e").object.empty());
    EXPECT_TRUE(v.at("l").array.empty());
    // A missing key is an error of its own kind, not a Null value, so a caller can tell it from a
    // key that holds null.
    EXPECT_THROW(v.at("missing"), json::ParseError);
}

// Only JSON's own number grammar: strtod's NaN, infinities, hex and '+'
// are no JSON.
TEST(Json, RefusesNumbersJsonHasNot) {
    for (const char *text : {"[NaN]", "[nan]", "[Infinity]", "[-Infinity]", "[inf]", "[0x10]", "[+1]", "[1.]", "[.5]",
                             "[1e]", "[1e+]", "[01]", "[-]", "[1e999]", "[-1e999]"})
        EXPECT_THROW(json::parse(text), json::ParseError) << text;
    // The accepted forms cover a lone zero, a negative fraction, and exponents with either letter
    // and with a sign. The comparisons are exact, so 2E-2 must give the same double as the literal
    // 0.02.
    json::Value v = json::parse("[0,-0.5,1e3,2E-2,-12.25e+1]");
    ASSERT_EQ(v.array.size(), 5u);
    EXPECT_EQ(v.array[2].number, 1000);
    EXPECT_EQ(v.array[3].number, 0.02);
    EXPECT_EQ(v.array[4].number, -122.5);
}

TEST(Json, RefusesBrokenTexts) {
    // Besides unfinished texts this covers a trailing comma, a missing colon or comma, a key that
    // is no string, and anything left after a complete value.
    for (const char *text : {"", "{", "[1,]", "{\"a\" 1}", "{\"a\":1} x", "\"open", "[1 2]", "{1:2}", "tru"})
        EXPECT_THROW(json::parse(text), json::ParseError) << text;
    std::string deep(1000, '[');
    EXPECT_THROW(json::parse(deep), json::ParseError) << "deep nesting must not recurse without bound";
}

// A file of its own for each call: tests run in parallel processes.
std::string writeRecording(const std::string &text) {
    std::string path = ::testing::TempDir() + "/json-replay-test-XXXXXX";
    // mkstemp writes the chosen letters over the X's in place, so path then names the file it
    // created.
    int fd = mkstemp(path.data());
    if (fd < 0) throw std::runtime_error("mkstemp failed");
    // Only the name is needed from here on; the stream below opens the file again by that name.
    close(fd);
    std::ofstream(path) << text;
    return path;
}

std::vector<std::pair<int, int>> stepsAndRanges(const sim::RecordedScan &scan) {
    std::vector<std::pair<int, int>> values;
    // Pairs can be compared and printed by GoogleTest without any operators for the simulator's
    // own type.
    for (const auto &value : scan.values) values.emplace_back(value.step, value.range);
    return values;
}

TEST(Replay, KeepsEachScanAsRecorded) {
    std::string path = writeRecording(
        "{\"group\":3,\"points\":[{\"step\":10,\"range\":500},{\"step\":13,\"range\":600}]}\n"
        "\n"
        "{\"group\":0,\"chars\":2,\"points\":[{\"step\":0,\"range\":0},{\"step\":1023,\"range\":4095}]}\n"
        "{\"scan\":0,\"protocol\":2,\"host_time\":1797588182.198896,\"first\":44,\"last\":45,\"group\":1,"
        "\"chars\":3,\"points\":[{\"step\":44,\"rad\":-2.086213872,\"deg\":-119.531250,\"range\":262143,"
        "\"x\":-1416.097,\"y\":-2499.760},{\"step\":45,\"rad\":-2.0,\"deg\":-119.1,\"range\":2.8e3,\"x\":1,\"y\":2}]}");
    // The three scans differ on purpose: one without chars, one with two characters and a grouping
    // of 0, and one with the extra fields of a full recording. The limits are met exactly: 4095 is
    // 64 * 64 - 1 for two characters, 262143 is 64 * 64 * 64 - 1 for three. In the last scan 2.8e3
    // must arrive as the whole number 2800.
    auto scans = cli::loadReplay(path);
    std::remove(path.c_str());
    ASSERT_EQ(scans.size(), 3u) << "the empty line is no scan; the last needs no line feed";
    EXPECT_EQ(scans[0].group, 3);
    EXPECT_EQ(stepsAndRanges(scans[0]), (std::vector<std::pair<int, int>>{{10, 500}, {13, 600}}));
    EXPECT_EQ(scans[1].group, 1) << "a grouping of 0 counts as 1";
    EXPECT_EQ(stepsAndRanges(scans[1]), (std::vector<std::pair<int, int>>{{0, 0}, {1023, 4095}}));
    EXPECT_EQ(stepsAndRanges(scans[2]), (std::vector<std::pair<int, int>>{{44, 262143}, {45, 2800}}));
}

// One bad line with the complaint it must cause. The name becomes part of the test's name, so it
// may hold only letters and digits.
struct RefusedLine {
    const char *name;
    std::string line;
    std::string reason;  // a piece of the message after "FILE:2: not a recorded scan: "
};

// GoogleTest finds this through the argument's namespace and prints the short name in place of the
// object's raw bytes.
void PrintTo(const RefusedLine &c, std::ostream *os) { *os << c.name; }

// The values come in as text, so that a case can place something no int could hold, such as NaN or
// 1e300. The extra fields must bring their own leading comma.
std::string scanLine(const std::string &group, const std::string &point, const std::string &extra = "") {
    return "{\"group\":" + group + extra + ",\"points\":[" + point + "]}";
}

std::string pointOf(const std::string &step, const std::string &range) {
    return "{\"step\":" + step + ",\"range\":" + range + "}";
}

// Steps wrap at 1024 to stay within 0 to 1023. With n = 1025 the last point is step 0 again, so
// the number of points is at fault and no single step.
std::string manyPoints(int n) {
    std::string points;
    for (int i = 0; i < n; ++i) points += (i ? "," : "") + pointOf(std::to_string(i % 1024), "1000");
    return points;
}

class ReplayRefuses : public ::testing::TestWithParam<RefusedLine> {};

// Each field is checked before it is converted, so a huge grouping or step
// is refused at once instead of overflowing or looping; a good first line
// shows that the message names the line at fault.
TEST_P(ReplayRefuses, AFieldOutsideItsRangeWithTheLineNumber) {
    std::string path = writeRecording(scanLine("1", pointOf("44", "1000")) + "\n" + GetParam().line + "\n");
    try {
        // Only a UsageError is caught; any other exception reaches GoogleTest and fails the test.
        cli::loadReplay(path);
        // The text is cut because the longest case is 300 KiB of spaces.
        ADD_FAILURE() << "accepted " << GetParam().line.substr(0, 200);
    } catch (const cli::UsageError &e) {
        const std::string message = e.what();
        EXPECT_NE(message.find(path + ":2: not a recorded scan: "), std::string::npos) << message;
        EXPECT_NE(message.find(GetParam().reason), std::string::npos) << message;
    }
    std::remove(path.c_str());
}

// Most cases lie just past a limit or would upset a conversion. StepNearIntMax pairs step
// 2147483600 with group 99, whose sum exceeds the largest int, 2147483647. 4096 fits three
// characters but not two, so RangeBeyondTwoCharacters shows that the limit follows chars. NaN,
// infinities and hex fail in the JSON parser, yet must come out under the same line prefix as the
// range checks.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReplayRefuses,
    ::testing::Values(
        RefusedLine{"HugeGroup", scanLine("1000000000", pointOf("0", "1")), "group 1000000000 is out of range (0 to 99)"},
        RefusedLine{"GroupBeyondInt", scanLine("1e300", pointOf("0", "1")), "group 1.0000000000000001e+300 is out of range"},
        RefusedLine{"NegativeGroup", scanLine("-1", pointOf("0", "1")), "group -1 is out of range"},
        RefusedLine{"StepNearIntMax", scanLine("99", pointOf("2147483600", "1")), "point 0: step 2147483600 is out of range (0 to 1023)"},
        RefusedLine{"StepPastTheTurn", scanLine("1", pointOf("1030", "9")), "step 1030 is out of range (0 to 1023)"},
        RefusedLine{"NegativeStep", scanLine("1", pointOf("-1", "9")), "step -1 is out of range"},
        RefusedLine{"FractionalStep", scanLine("1", pointOf("1.5", "9")), "step 1.5 is no whole number"},
        RefusedLine{"NaNRange", scanLine("1", pointOf("44", "NaN")), "NaN or an infinity, which are no JSON numbers"},
        RefusedLine{"InfiniteRange", scanLine("1", pointOf("44", "-Infinity")), "NaN or an infinity"},
        RefusedLine{"RangeTooLargeForADouble", scanLine("1", pointOf("44", "1e999")), "too large for a double"},
        RefusedLine{"NegativeRange", scanLine("1", pointOf("44", "-5")), "point 0: range -5 is out of range (0 to 262143)"},
        RefusedLine{"RangeBeyondThreeCharacters", scanLine("1", pointOf("44", "262144")), "range 262144 is out of range (0 to 262143)"},
        RefusedLine{"RangeBeyondTwoCharacters", scanLine("1", pointOf("44", "4096"), ",\"chars\":2"), "range 4096 is out of range (0 to 4095)"},
        RefusedLine{"FourCharacters", scanLine("1", pointOf("44", "1"), ",\"chars\":4"), "chars 4 is out of range (2 to 3)"},
        RefusedLine{"RangeAsText", scanLine("1", pointOf("44", "\"12\"")), "range is no number"},
        RefusedLine{"HexRange", scanLine("1", pointOf("44", "0x10")), "at offset"},
        RefusedLine{"MoreValuesThanSteps", scanLine("1", manyPoints(1025)), "1025 values, more than the 1024 steps"},
        RefusedLine{"LongerThanAnyScan", std::string(300 * 1024, ' '), "longer than 256 KiB"}),
    [](const ::testing::TestParamInfo<RefusedLine> &p) { return std::string(p.param.name); });

// The loaded scans are kept as recorded: a recording of many small scans
// takes about as much heap as its file, not a full turn of 1024 steps each.
// Heap in use, the mapped blocks of large allocations included.
size_t heapInUse() {
    // uordblks counts the blocks in use in the heap proper, hblkhd the bytes in blocks mapped on
    // their own; a large vector may be in either.
    struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

TEST(Replay, LoadedScansTakeLittleMoreMemoryThanTheFile) {
    const int probeBytes = 1 << 20;
    const size_t beforeProbe = heapInUse();
    // malloc, not new: the compiler may drop a new and delete pair whose
    // memory nobody reads.
    void *volatile probe = malloc(probeBytes);
    // A replaced allocator, such as a sanitizer's, can leave these counters still. Then the
    // difference is below 1 MiB and the test is skipped, as its limit would prove nothing.
    const size_t probeSeen = heapInUse() - beforeProbe;
    free(probe);
    if (probeSeen < static_cast<size_t>(probeBytes))
        GTEST_SKIP() << "this allocator does not report its use through mallinfo2";

    std::string text;
    // Each scan holds one point, the worst case for storage by full turns. A line takes at most 50
    // bytes, so the file is just under 1 MB.
    for (int scan = 0; scan < 20000; ++scan) text += scanLine("1", pointOf("384", std::to_string(scan))) + "\n";
    std::string path = writeRecording(text);
    // Taken after the text was built, so that its memory is not counted as the scans'.
    const size_t before = heapInUse();
    auto scans = cli::loadReplay(path);
    const size_t held = heapInUse() - before;
    std::remove(path.c_str());
    ASSERT_EQ(scans.size(), 20000u);
    EXPECT_EQ(scans.back().values.at(0).range, 19999);
    // The limit comes to about 148 bytes a scan. A turn of 1024 four-byte values would need 4096
    // bytes a scan, some 80 MB in all.
    EXPECT_LT(held, 3 * text.size()) << "file " << text.size() << " bytes, scans " << held << " bytes";
}

TEST(Replay, NamesTheLineThatIsNoRecordedScan) {
    std::string path = writeRecording("{\"group\":1,\"points\":[]}\n{\"group\":1}\n");
    try {
        cli::loadReplay(path);
        ADD_FAILURE() << "accepted a scan without points";
    } catch (const cli::UsageError &e) {
        EXPECT_NE(std::string(e.what()).find(":2: not a recorded scan"), std::string::npos) << e.what();
    }
    std::remove(path.c_str());
    // A file that cannot be opened is reported by the same exception type as bad content.
    EXPECT_THROW(cli::loadReplay(::testing::TempDir() + "/no-such-recording"), cli::UsageError);
}

}  // namespace

// The view's messages: the binary scan read back byte by byte as the page
// reads it, the JSON texts parsed back with the tool's own reader.
#include "Messages.h"
#include "ScanBytes.h"
#include "SensorInfo.h"

#include <Json.h>
#include <JsonText.h>
#include <SensorReports.h>

#include <gtest/gtest.h>

#include <cstring>

namespace {

using viewtest::readDouble;
using viewtest::readLe;

constexpr uint32_t kLost = 9;

// The fields get distinct values so that two swapped ones would show. The sequence, 2^40 + 7, does
// not fit in 32 bits, and the sensor time, 2^24 + 12 = 16777228, does not fit in 24, so a field
// cut to either width would fail the header test.
cli::Scan scanWith(std::vector<int> values) {
    cli::Scan scan;
    scan.ranges = std::move(values);
    scan.first = 44;
    scan.last = 725;
    scan.group = 3;
    scan.sequence = (1ull << 40) + 7;
    scan.sensorTime = 16777216ull + 12;
    scan.arrivalMonotonic = 1234.5;
    scan.arrivalTime = 1797588182.198896;
    scan.hostTime = 1797588182.125;
    return scan;
}

TEST(ScanMessage, HeaderCarriesEveryField) {
    const std::string bytes = view::encodeScan(scanWith({20, 3000}), kLost);
    // Two values at two bytes each follow the header. The size is asserted first so that the reads
    // below stay inside the message.
    ASSERT_EQ(bytes.size(), view::kScanHeaderBytes + 2 * 2);
    EXPECT_EQ(readLe(bytes, 0, 1), view::kScanMessage);
    EXPECT_EQ(readLe(bytes, 2, 2), 3u);    // group
    EXPECT_EQ(readLe(bytes, 4, 2), 44u);   // first
    EXPECT_EQ(readLe(bytes, 6, 2), 725u);  // last
    EXPECT_EQ(readLe(bytes, 8, 4), 2u);    // count
    EXPECT_EQ(readLe(bytes, 12, 4), 9u);   // lost
    EXPECT_EQ(readLe(bytes, 16, 4), 0u);   // dropped: set per viewer
    EXPECT_EQ(readLe(bytes, 20, 4), 0u);
    // Sequence and times travel as doubles. Whole numbers up to 2^53 are exact in a double, so
    // 2^40 + 7 comes back unchanged and exact comparison is right here.
    EXPECT_EQ(readDouble(bytes, 24), static_cast<double>((1ull << 40) + 7));
    EXPECT_EQ(readDouble(bytes, 32), 16777228.0);
    EXPECT_EQ(readDouble(bytes, 40), 1797588182.198896);
    EXPECT_EQ(readDouble(bytes, 48), 1797588182.125);
    EXPECT_EQ(readDouble(bytes, 56), 1234.5);
}

TEST(ScanMessage, ValuesInTheNarrowestWidthThatHoldsThemAll) {
    struct Case {
        const char *what;
        std::vector<int> values;
        size_t width;
        std::vector<uint64_t> sent;
    };
    // 65535 is the largest value two bytes hold. A single 65536 moves the entire scan to four
    // bytes per value, the 100 beside it included. 262143 is 2^18 - 1, the most that three SCIP
    // characters of six bits can carry. An empty scan still states a width of 2, and -1 goes out
    // as 0 without widening anything.
    const Case cases[] = {
        {"empty scan", {}, 2, {}},
        {"error codes and ranges", {0, 1, 19, 20, 5600, 65535}, 2, {0, 1, 19, 20, 5600, 65535}},
        {"one range past 16 bits", {100, 65536, 262143}, 4, {100, 65536, 262143}},
        {"undecodable values as error code 0", {-1, 3000, -1}, 2, {0, 3000, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string bytes = view::encodeScan(scanWith(c.values), kLost);
        ASSERT_EQ(bytes.size(), view::kScanHeaderBytes + c.width * c.values.size());
        // Byte 1 tells the reader the width of each value, and the count at offset 8 is in values,
        // not bytes.
        EXPECT_EQ(readLe(bytes, 1, 1), c.width);
        EXPECT_EQ(readLe(bytes, 8, 4), c.values.size());
        for (size_t i = 0; i < c.sent.size(); ++i)
            EXPECT_EQ(readLe(bytes, view::kScanHeaderBytes + i * c.width, c.width), c.sent[i]) << "value " << i;
    }
}

TEST(ScanMessage, DroppedCountChangesOnlyItsField) {
    const std::string original = view::encodeScan(scanWith({3000, 3001, 3002}), kLost);
    std::string patched = original;
    // Four different bytes, so a wrong byte order or a field written only in part would show.
    view::setDropped(patched, 0x01020304);
    EXPECT_EQ(readLe(patched, 16, 4), 0x01020304u);
    // With the original four bytes put back, comparing the whole messages proves that no other
    // byte was touched.
    patched.replace(16, 4, original, 16, 4);
    EXPECT_EQ(patched, original);

    // A message too short to contain the field must come back as it was, with nothing written past
    // its end.
    std::string tooShort = "\x01";
    view::setDropped(tooShort, 5);
    EXPECT_EQ(tooShort, "\x01");
}

TEST(JsonText, StringsSurviveAnyBytes) {
    struct Case {
        std::string in;
        std::string out;
    };
    // The string with the NUL gives its length, 17, because a plain literal would stop at the NUL.
    // Valid UTF-8 passes through unescaped. Bytes that are not valid become U+FFFD one at a time:
    // the lone \xff gives one, the two bytes of the cut-off sequence give two.
    const Case cases[] = {
        {"plain", "\"plain\""},
        {"quote \" and backslash \\", "\"quote \\\" and backslash \\\\\""},
        {std::string("nul \0 tab \t line\n", 17), "\"nul \\u0000 tab \\u0009 line\\u000a\""},
        {"unicode \xc2\xb0 \xe2\x82\xac \xf0\x9f\x98\x80", "\"unicode \xc2\xb0 \xe2\x82\xac \xf0\x9f\x98\x80\""},
        {"broken \xff and cut \xe2\x82", "\"broken \\ufffd and cut \\ufffd\\ufffd\""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(json::jsonString(c.in), c.out);
        EXPECT_NO_THROW(json::parse(json::jsonString(c.in))) << c.out;
    }
}

TEST(InfoMessage, ParsesBackWithReportsInOrder) {
    view::SensorSummary summary;
    summary.device = "/dev/tty\"odd\"";
    summary.simulated = true;
    summary.protocol = 2;
    summary.first = 44;
    summary.last = 725;
    summary.group = 1;
    summary.chars = 3;
    summary.version = {{"VEND", "Example Sensors"}, {"PROD", "SIM-RF"}};
    // DMAX stands before ARES on purpose for the check below: a report sorted by name would put
    // ARES first.
    summary.parameters = {{"DMAX", "5600"}, {"ARES", "1024"}};
    json::Value info = json::parse(view::encodeInfo(summary));
    EXPECT_EQ(info.at("kind").string, "info");
    EXPECT_EQ(info.at("device").string, "/dev/tty\"odd\"");
    EXPECT_TRUE(info.at("simulated").boolean);
    EXPECT_EQ(info.at("last").number, 725);
    EXPECT_EQ(info.at("frontStep").number, 384);
    EXPECT_EQ(info.at("stepsPerTurn").number, 1024);
    EXPECT_EQ(info.at("rangeErrorBelow").number, SCIP_RANGE_ERROR_BELOW) << "the page's one source of it";
    // A report is an array of [name, value] pairs, which keeps the order the sensor gave;
    // array[1].array[0] is the name of the second field.
    const json::Value &version = info.at("version");
    ASSERT_EQ(version.array.size(), 2u);
    EXPECT_EQ(version.array[1].array[0].string, "PROD");
    EXPECT_EQ(version.array[1].array[1].string, "SIM-RF");
    EXPECT_EQ(info.at("parameters").array[0].array[1].string, "5600");
    // No status was set, and the key must still be there with an empty array.
    EXPECT_TRUE(info.at("status").array.empty());

    json::Value lost = json::parse(view::encodeLost(12, 3, "wrong echo"));
    EXPECT_EQ(lost.at("kind").string, "lost");
    EXPECT_EQ(lost.at("sequence").number, 12);
    EXPECT_EQ(lost.at("reason").string, "wrong echo");
    EXPECT_EQ(json::parse(view::encodeEnded("gone")).at("kind").string, "ended");
}

TEST(SensorReports, FieldsOfEitherProtocol) {
    // Only VEND and PROD qualify. In SCIP2 a field line needs an upper-case name, a colon, and a
    // semicolon with a check character at the end. The check character of PROD is itself a colon,
    // so the name must end at the first colon and not the last.
    const std::vector<std::string> scip2 = {"Showing sensor version ...",
                                            "status = 00P",
                                            "VEND:Example Sensors;0",
                                            "PROD:SIM-RF simulated range finder;:",
                                            "FIRM:1.0.0",  // no check character: not a SCIP2 field line
                                            "stat:lower case;x",
                                            ""};
    const view::Report two = cli::reportFields(scip2, 2);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0], (std::pair<std::string, std::string>{"VEND", "Example Sensors"}));
    EXPECT_EQ(two[1], (std::pair<std::string, std::string>{"PROD", "SIM-RF simulated range finder"}));

    // SCIP1 lines have no check character, so the value runs to the end of the line; a line
    // without a colon is dropped.
    const view::Report one = cli::reportFields({"VEND:Example Sensors", "PROT:SCIP 1.1", "no field here"}, 1);
    ASSERT_EQ(one.size(), 2u);
    EXPECT_EQ(one[1], (std::pair<std::string, std::string>{"PROT", "SCIP 1.1"}));
}

}  // namespace

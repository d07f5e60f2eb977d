// What the sensor answers, line by line, in both protocol versions.
#include "SimFixture.h"

#include <gtest/gtest.h>

#include <cmath>

using Lines = std::vector<std::string>;

namespace {

// A SCIP 2.0 line that carries a check character: text, check, line feed.
void expectChecked(const std::string &line, size_t textEnd) {
    // `textEnd` is the number of characters before the check character, so the line needs two
    // more. A failed assertion leaves only this helper; the calling test goes on.
    ASSERT_GE(line.size(), textEnd + 2) << line;
    EXPECT_EQ(line.back(), '\n');
    EXPECT_EQ(line[textEnd], sim::checkChar(line.substr(0, textEnd))) << line;
}

}  // namespace

TEST(SimCodec, EncodesAndChecksAsTheLineCarriesThem) {
    // Each character carries six bits on top of 0x30. 5000 is 1 * 4096 + 14 * 64 + 8, which gives
    // '1', '>' and '8'; 4095 and 262143 are the largest values for two and three characters.
    EXPECT_EQ(sim::encode(0, 2), "00");
    EXPECT_EQ(sim::encode(4095, 2), "oo");
    EXPECT_EQ(sim::encode(5000, 3), "1>8");
    EXPECT_EQ(decode(sim::encode(262143, 3)), 262143);
    // The check character matches the low six bits of the character sum plus 0x30: "00" sums to
    // 0x60, leaving 0x20, and 0x50 is 'P'.
    EXPECT_EQ(sim::checkChar("00"), 'P');
    EXPECT_EQ(sim::checkChar("99"), 'b');
}

TEST(SimReports, Scip2VersionReportIsFramedAndChecked) {
    SimOnLine s;
    Lines reply = s.exchange("VV\n");
    ASSERT_GE(reply.size(), 4u);
    EXPECT_EQ(reply[0], "VV\n");
    EXPECT_EQ(reply[1], "00P\n");
    EXPECT_EQ(reply.back(), "\n");
    // Skips the echo and the status at the front and the bare line feed at the end.
    for (size_t i = 2; i + 1 < reply.size(); ++i) {
        size_t semi = reply[i].find(';');
        ASSERT_NE(semi, std::string::npos) << reply[i];
        // After the semicolon come exactly the check character and the line feed. The check covers
        // the text before the semicolon, not the semicolon itself.
        ASSERT_EQ(reply[i].size(), semi + 3) << reply[i];
        EXPECT_EQ(reply[i][semi + 1], sim::checkChar(reply[i].substr(0, semi))) << reply[i];
    }
    EXPECT_NE(std::find(reply.begin(), reply.end(), "PROT:SCIP 2.0;N\n"), reply.end());
}

TEST(SimReports, Scip1VersionReportHasNoCheckCharacters) {
    SimOnLine s(protocol1());
    Lines reply = s.exchange("V\n");
    Lines expected{"V\n", "0\n", "VEND:Example Sensors\n", "PROD:SIM-RF simulated range finder\n",
                   "FIRM:1.0.0\n", "PROT:SCIP 1.1\n", "SERI:SIM00001\n", "\n"};
    EXPECT_EQ(reply, expected);
}

TEST(SimReports, StatusReportFollowsTheSensorState) {
    SimOnLine s;
    // Sends a fresh II on every call, so each value reflects the sensor's state at that moment.
    // The text is cut at the semicolon to drop the check character, and "missing" makes an absent
    // field fail readably.
    auto field = [&](const std::string &key) {
        for (const std::string &line : s.exchange("II\n"))
            if (line.compare(0, key.size(), key) == 0) return line.substr(0, line.find(';'));
        return std::string("missing");
    };
    EXPECT_EQ(field("LASR"), "LASR:OFF");
    EXPECT_EQ(s.exchange("BM\n")[1], "00P\n");
    EXPECT_EQ(field("LASR"), "LASR:ON");
    EXPECT_EQ(field("SBPS"), "SBPS:19200");
    EXPECT_EQ(field("MESM"), "MESM:Idle");
}

// Status of commands that carry no data, in each protocol version.
struct StatusCase {
    // `command` and `status` are whole lines with their line feeds, and in protocol 2 the status
    // includes its check character.
    int protocol;
    std::string command;
    std::string status;
};

TEST(SimCommands, StatusOfEachCommand) {
    // Commands of the other protocol version are unknown here: 0E in protocol 2, plain E in
    // protocol 1. The GD request is well formed but gets 10 because no BM has switched the laser
    // on.
    const StatusCase cases[] = {
        {2, "V\n", "0Ee\n"},           {2, "SCIP2.0\n", "0Ee\n"},   {2, "XY\n", "0Ee\n"},
        {2, "CR00\n", "00P\n"},        {2, "CR10\n", "00P\n"},      {2, "CR99\n", "00P\n"},
        {2, "CR11\n", "01Q\n"},        {2, "TM1\n", "01Q\n"},       {2, "GD0044072501\n", "10Q\n"},
        {2, "SS012345;1234567890abcdef\n", "01Q\n"},
        {1, "VV\n", "E\n"},            {1, "L2\n", "1\n"},          {1, "S0123451234567\n", "1\n"},
    };
    for (const StatusCase &c : cases) {
        sim::Config config;
        config.protocol = c.protocol;
        // A new sensor for each case keeps one command's effect on the laser or mode out of the
        // next.
        SimOnLine s(config);
        Lines reply = s.exchange(c.command);
        ASSERT_EQ(reply.size(), 3u) << c.command;
        EXPECT_EQ(reply[0], c.command);
        EXPECT_EQ(reply[1], c.status) << c.command;
        EXPECT_EQ(reply[2], "\n");
    }
}

TEST(SimCommands, BadScanRequestsAreRefused) {
    // In turn: a first step after the last one, a last step of 769 where 768 is the highest
    // accepted elsewhere, letters in place of digits, and a command one character short.
    for (const char *command : {"GD0100005001\n", "GD0044076901\n", "GDxx44072501\n", "GD004407250\n"}) {
        SimOnLine s;
        // With the laser on, a refusal can only come from the request itself.
        s.exchange("BM\n");
        Lines reply = s.exchange(command);
        ASSERT_EQ(reply.size(), 3u) << command;
        EXPECT_NE(reply[1], "00P\n") << command;
        EXPECT_TRUE(s.sensor.sentScans().empty());
    }
}

TEST(SimCommands, TimeAdjustModeGatesTheTimeRequest) {
    SimOnLine s;
    EXPECT_EQ(s.exchange("TM0\n")[1], "00P\n");
    EXPECT_TRUE(s.sensor.timeAdjust());
    Lines reply = s.exchange("TM1\n");
    ASSERT_EQ(reply.size(), 4u);
    // Four characters of time, the check character and the line feed. This extra line appears only
    // between TM0 and TM2; afterwards TM1 is refused again.
    EXPECT_EQ(reply[2].size(), 6u);
    expectChecked(reply[2], 4);
    EXPECT_EQ(s.exchange("TM2\n")[1], "00P\n");
    EXPECT_FALSE(s.sensor.timeAdjust());
    EXPECT_EQ(s.exchange("TM1\n")[1], "01Q\n");
}

TEST(SimCommands, Scip1SwitchesToScip2) {
    SimOnLine s(protocol1());
    EXPECT_TRUE(s.sensor.laserOn());
    // The reply to the switch is still in the old format, with a status of one character and no
    // check character. Protocol 1 starts with the laser on, and the switch turns it off.
    EXPECT_EQ(s.exchange("SCIP2.0\n"), (Lines{"SCIP2.0\n", "0\n", "\n"}));
    EXPECT_EQ(s.sensor.protocol(), 2);
    EXPECT_FALSE(s.sensor.laserOn());
    EXPECT_EQ(s.exchange("VV\n")[1], "00P\n");
}

// ---- Scans -------------------------------------------------------------------

// The data lines of a reply from `from` to the line before the end line,
// checked and joined, decoded in groups of `width`.
std::vector<int> decodeData(const Lines &reply, size_t from, int width, bool checked) {
    // The lines are joined before decoding because a value may straddle two of them: 64 characters
    // hold 21 values of three and one character of the next.
    std::string text;
    for (size_t i = from; i + 1 < reply.size(); ++i) {
        const std::string &line = reply[i];
        // Drops the line feed, and also the check character when there is one.
        size_t chars = line.size() - (checked ? 2 : 1);
        EXPECT_LE(chars, 64u);
        if (i + 2 < reply.size()) {
            EXPECT_EQ(chars, 64u) << "only the last data line is short";
        }
        if (checked) expectChecked(line, chars);
        text += line.substr(0, chars);
    }
    std::vector<int> values;
    // Stops before an incomplete group at the end, which the remainder check below then reports.
    for (size_t at = 0; at + static_cast<size_t>(width) <= text.size(); at += static_cast<size_t>(width))
        values.push_back(decode(text.substr(at, static_cast<size_t>(width))));
    EXPECT_EQ(text.size() % static_cast<size_t>(width), 0u);
    return values;
}

struct ScanCase {
    // The command and, spelled out separately, the range it should mean. `width` is the number of
    // characters per value: 3 for GD, 2 for GS.
    std::string command;
    int first, last, group, width;
};

TEST(SimScans, SingleScanDecodesToTheScene) {
    const ScanCase cases[] = {
        {"GD0044072501\n", 44, 725, 1, 3},
        {"GS0044072503\n", 44, 725, 3, 2},
        {"GD0000076800\n", 0, 768, 0, 3},
        {"GD0380038010\n", 380, 380, 10, 3},
    };
    for (const ScanCase &c : cases) {
        SimOnLine s;
        s.exchange("BM\n");
        Lines reply = s.exchange(c.command);
        // At least an echo, a status, a time stamp, one data line and the end line.
        ASSERT_GE(reply.size(), 5u) << c.command;
        EXPECT_EQ(reply[0], c.command);
        EXPECT_EQ(reply[1], "00P\n");
        expectChecked(reply[2], 4);  // time stamp
        EXPECT_EQ(reply.back(), "\n");
        std::vector<int> expected = sim::Sensor::sceneRanges(c.first, c.last, c.group, c.width);
        EXPECT_EQ(decodeData(reply, 3, c.width, true), expected) << c.command;
        // The sensor's own record must agree with what the host decoded, since other tests may use
        // either as the truth.
        ASSERT_EQ(s.sensor.sentScans().size(), 1u);
        EXPECT_EQ(s.sensor.sentScans()[0], expected);
    }
}

TEST(SimScans, SceneHasTheRoomAndThePost) {
    // From 384 to 640 is 256 steps, a quarter of a turn at 1024 steps per turn, which is why the
    // second wall lies to the left.
    EXPECT_EQ(sim::Sensor::sceneRanges(384, 384, 1, 3), std::vector<int>{3000});  // wall ahead
    EXPECT_EQ(sim::Sensor::sceneRanges(640, 640, 1, 3), std::vector<int>{2000});  // wall to the left
    EXPECT_EQ(sim::Sensor::sceneRanges(40, 43, 1, 3), (std::vector<int>{0, 0, 0, 0}));  // outside the field
    // The post at (1.5 m, 0.6 m), radius 0.3 m, lies at about step 387 + 0.38 rad.
    int post = sim::Sensor::sceneRanges(446, 446, 1, 3)[0];
    // The centre is sqrt(1.5² + 0.6²) = 1.616 m away, less the radius of 0.3 m, so about 1316 mm.
    // The margin allows for a ray that misses the centre slightly.
    EXPECT_NEAR(post, 1316, 15);
    // A group takes its nearest echo.
    std::vector<int> steps = sim::Sensor::sceneRanges(440, 452, 1, 3);
    // Steps 440 to 452 are 13 steps, so one group covers exactly the range scanned singly above.
    EXPECT_EQ(sim::Sensor::sceneRanges(440, 452, 13, 3)[0], *std::min_element(steps.begin(), steps.end()));
}

TEST(SimScans, ReplayServesRecordingsInTurnAndClipsToTheWidth) {
    sim::Config config;
    // Each value covers its group of steps; a later value wins where they overlap.
    config.replay = {{1024, {{0, 5000}}}, {1, {{0, 100}, {1, -5}, {2, 300}}}, {3, {{1, 200}, {2, 250}}}};
    SimOnLine s(config);
    s.exchange("BM\n");
    // The first recording holds 5000 over all steps, but two characters carry at most 4095.
    EXPECT_EQ(decodeData(s.exchange("GS0000000201\n"), 3, 2, true), (std::vector<int>{4095, 4095, 4095}));
    // The second recording: a negative value is sent as 0, and so are steps 3 and 4, which it
    // doesn't cover.
    EXPECT_EQ(decodeData(s.exchange("GD0000000401\n"), 3, 3, true), (std::vector<int>{100, 0, 300, 0, 0}));
    // Here 200 covers steps 1 to 3 and 250 covers 2 to 4, so the later value wins at 2 and 3.
    EXPECT_EQ(decodeData(s.exchange("GD0000000401\n"), 3, 3, true), (std::vector<int>{0, 200, 250, 250, 250}));
    // After the last recording the first comes round again, and three characters carry its 5000
    // unclipped.
    EXPECT_EQ(decodeData(s.exchange("GD0000000201\n"), 3, 3, true), (std::vector<int>{5000, 5000, 5000}));
}

TEST(SimScans, NoiseStaysNearTheSceneAndIsRecorded) {
    sim::Config config;
    config.noiseMm = 30;
    SimOnLine s(config);
    s.exchange("BM\n");
    std::vector<int> sent = decodeData(s.exchange("GD0044072501\n"), 3, 3, true);
    std::vector<int> scene = sim::Sensor::sceneRanges(44, 725, 1, 3);
    ASSERT_EQ(sent.size(), scene.size());
    // The scans must differ as a whole; single values may match. The bound below is ten times the
    // configured noise, wide enough not to fail by chance.
    EXPECT_NE(sent, scene);
    for (size_t i = 0; i < sent.size(); ++i) EXPECT_NEAR(sent[i], scene[i], 300);
    // The record is taken with the noise included, so it equals what was sent and not the clean
    // scene.
    EXPECT_EQ(s.sensor.sentScans().at(0), sent);
}

TEST(SimScans, Scip1ScanHasNoTimeStampNorCheckCharacters) {
    SimOnLine s(protocol1());
    // Protocol 1 writes steps with three digits: 044 to 725, in groups of 03.
    Lines reply = s.exchange("G04472503\n");
    ASSERT_GE(reply.size(), 4u);
    EXPECT_EQ(reply[1], "0\n");
    EXPECT_EQ(decodeData(reply, 2, 2, false), sim::Sensor::sceneRanges(44, 725, 3, 2));
    // L0 turns the laser off, so the same scan request is then refused with status 1.
    EXPECT_EQ(s.exchange("L0\n"), (Lines{"L0\n", "0\n", "\n"}));
    EXPECT_EQ(s.exchange("G04472503\n"), (Lines{"G04472503\n", "1\n", "\n"}));
}

// ---- Measurements ---------------------------------------------------------------

TEST(SimMeasure, BlocksCountTheRemainingScansDown) {
    SimOnLine s;
    // The request covers steps 100 to 110 one by one, and its last two digits ask for three scans.
    // Its own reply carries no data; the scans follow as separate blocks with status 99.
    EXPECT_EQ(s.exchange("MD0100011001003\n"), (Lines{"MD0100011001003\n", "00P\n", "\n"}));
    for (const char *remaining : {"02", "01", "00"}) {
        Lines block = s.host.readReply();
        ASSERT_GE(block.size(), 5u);
        // Each block repeats the command with its last two digits replaced by the scans still to
        // come, so the final one shows 00.
        EXPECT_EQ(block[0], std::string("MD01000110010") + remaining + "\n");
        EXPECT_EQ(block[1], "99b\n");
        expectChecked(block[2], 4);
        EXPECT_EQ(decodeData(block, 3, 3, true), sim::Sensor::sceneRanges(100, 110, 1, 3));
    }
    EXPECT_EQ(s.host.readUntilQuiet(300), "");
    EXPECT_EQ(s.sensor.sentScans().size(), 3u);
    EXPECT_FALSE(s.sensor.laserOn()) << "the laser goes back off after the measurement";
}

TEST(SimMeasure, ScansFallOnTheTurnsOfTheScanPeriodWhateverTheDelays) {
    // A scan is taken on its turn, as a sensor's motor takes it; delays and
    // a late wake-up of the sensor's thread only make its block leave later.
    sim::Config config;
    config.scanPeriodMs = 10;
    config.deliveryJitterMs = 5;
    SimOnLine s(config);
    EXPECT_EQ(s.exchange("MD0100011001030\n")[1], "00P\n");
    // All 30 blocks are read first, so every scan has been taken before the records are fetched.
    for (int k = 0; k < 30; ++k) ASSERT_GE(s.host.readReply().size(), 5u) << "block " << k;
    const std::vector<sim::ScanTruth> truths = s.sensor.truths();
    ASSERT_EQ(truths.size(), 30u);
    for (size_t k = 1; k < truths.size(); ++k) {
        // The distance from the first scan in periods of 10 ms. It must be a whole number to
        // within a thousandth, or 10 microseconds; 2.5 would mean that a delay had shifted the
        // scan itself. A skipped turn passes, but the check below rejects a turn used twice.
        const double turns = (truths[k].hostMonotonic - truths[0].hostMonotonic) / 0.010;
        EXPECT_NEAR(turns, std::round(turns), 1e-3) << "scan " << k;
        EXPECT_GT(truths[k].hostMonotonic, truths[k - 1].hostMonotonic) << "scan " << k;
    }
}

TEST(SimMeasure, ZeroScansSendsOnlyTheReplyUnlessEndless) {
    sim::Config quiet;
    // With this off, a count of 00 means no scans at all, so silence follows the reply.
    quiet.endlessOnZeroScans = false;
    SimOnLine once(quiet);
    once.exchange("MS0100011001000\n");
    EXPECT_EQ(once.host.readUntilQuiet(300), "");

    SimOnLine s;  // a real sensor streams
    s.exchange("MS0100011001000\n");
    // An endless stream has nothing to count down, so the echo stays at 00 in every block.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(s.host.readReply()[0], "MS0100011001000\n");
    s.host.send("QT\n");
    // Blocks until the stream stops, then the answer to QT.
    std::optional<std::string> line;
    int blocks = 0;
    // Blocks already under way come before the answer to QT, so they are read line by line and
    // counted by their echo. The loop also ends when the line falls silent, which the assertion
    // below reports.
    while ((line = s.host.readLine()) && *line != "QT\n")
        if (*line == "MS0100011001000\n") ++blocks;
    ASSERT_TRUE(line.has_value()) << "QT was never answered";
    EXPECT_LT(blocks, 1000);
    // The loop has consumed the QT echo, so only the status and the end line remain.
    EXPECT_EQ(s.host.readReply(), (Lines{"00P\n", "\n"}));
    EXPECT_EQ(s.host.readUntilQuiet(300), "");
    EXPECT_FALSE(s.sensor.laserOn());
}

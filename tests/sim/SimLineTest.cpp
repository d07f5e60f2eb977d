// The line under the protocol: speeds, bit rate changes, faults, pacing.
#include "SimFixture.h"

#include <cerrno>
#include <chrono>
#include <gtest/gtest.h>
#include <unistd.h>

using Lines = std::vector<std::string>;

namespace {
// The sensor switches once its reply has left, a moment after the host may
// have read it; a bounded wait for that moment.
int bitrateOnceSettled(const sim::Sensor &sensor, int expected) {
    // At most 200 waits of 10 ms, about two seconds. The actual rate is returned even when the
    // wait runs out, so the caller's comparison shows what it was.
    for (int i = 0; i < 200 && sensor.bitrate() != expected; ++i) usleep(10000);
    return sensor.bitrate();
}
}  // namespace

TEST(SimLine, SilentAtAWrongSpeed) {
    // The host opens at 57600 while the sensor listens at 19200. Nothing sent at the wrong speed
    // may be recorded, so after the speed is corrected the command log holds just the second VV.
    SimOnLine s(sim::Config(), 57600);
    s.host.send("VV\n");
    EXPECT_EQ(s.host.readUntilQuiet(400), "");
    EXPECT_TRUE(s.sensor.received().empty());
    s.host.setSpeed(19200);
    EXPECT_EQ(s.exchange("VV\n").at(1), "00P\n");
    EXPECT_EQ(s.sensor.commands(), Lines{"VV\n"});
}

TEST(SimLine, GarbageAtAWrongSpeedWhenAsked) {
    sim::Config config;
    config.garbageAtWrongRate = true;
    SimOnLine s(config, 115200);
    s.host.send("VV\n");
    // The sensor now answers the unreadable command with noise. The noise must not contain the
    // echo, and the command still must not count as received.
    std::string noise = s.host.readUntilQuiet(400);
    EXPECT_FALSE(noise.empty());
    EXPECT_EQ(noise.find("VV\n"), std::string::npos);
    EXPECT_TRUE(s.sensor.received().empty());
}

TEST(SimLine, EmptyLinesAreRecordedButNotAnswered) {
    SimOnLine s;
    s.host.send("\n");
    // The bare line feed is recorded in received() but not in commands(), while the overlong line
    // appears in neither. The BM that follows shows that the sensor reads on normally after both.
    s.host.send(std::string(150, 'A') + "\n");  // overlong: dropped whole
    EXPECT_EQ(s.host.readUntilQuiet(300), "");
    EXPECT_EQ(s.exchange("BM\n").at(1), "00P\n");
    EXPECT_EQ(s.sensor.received(), (Lines{"\n", "BM\n"}));
    EXPECT_EQ(s.sensor.commands(), Lines{"BM\n"});
}

TEST(SimLine, BitRateChangesAfterTheReply) {
    SimOnLine s;
    // The reply to SS still travels at the old speed, so the host can read it before changing its
    // own. The wait below matters because a command sent before the switch could still be answered
    // at 19200.
    EXPECT_EQ(s.exchange("SS057600;1234567890abcdef\n"),
              (Lines{"SS057600;1234567890abcdef\n", "00P\n", "\n"}));
    EXPECT_EQ(bitrateOnceSettled(s.sensor, 57600), 57600);
    s.host.send("VV\n");
    EXPECT_EQ(s.host.readUntilQuiet(300), "") << "the old speed is no longer answered";
    s.host.setSpeed(57600);
    // RS works the same way in the other direction: its reply comes at 57600, and only then does
    // the sensor go back to 19200.
    EXPECT_EQ(s.exchange("RS\n"), (Lines{"RS\n", "00P\n", "\n"}));
    EXPECT_EQ(bitrateOnceSettled(s.sensor, 19200), 19200);
    s.host.setSpeed(19200);
    EXPECT_EQ(s.exchange("VV\n").at(1), "00P\n");
}

TEST(SimLine, UsbSensorRefusesBitRateChanges) {
    sim::Config scip2;
    scip2.usb = true;
    SimOnLine s2(scip2);
    Lines reply = s2.exchange("SS115200;1234567890abcdef\n");
    // Protocol 2 refuses with a two-character status and its check character; protocol 1, below,
    // uses a single character without one. The rate can be read without waiting, since no switch
    // follows a refusal.
    EXPECT_EQ(reply, (Lines{"SS115200;1234567890abcdef\n", std::string("03") + sim::checkChar("03") + "\n", "\n"}));
    EXPECT_EQ(s2.sensor.bitrate(), 19200);

    sim::Config scip1 = protocol1();
    scip1.usb = true;
    SimOnLine s1(scip1);
    EXPECT_EQ(s1.exchange("S1152001234567\n"), (Lines{"S1152001234567\n", "3\n", "\n"}));
    EXPECT_EQ(s1.sensor.bitrate(), 19200);
}

// ---- Faults ----------------------------------------------------------------------

TEST(SimFaults, CountedFaultsHitTheNextMatchingReplies) {
    SimOnLine s;
    // The last argument is the number of replies to hit. The VV fault is spent after one, while
    // the BM fault with -1 still applies to the second BM.
    s.sensor.inject("VV", sim::faults::keepLines(2), 1);
    s.sensor.inject("BM", sim::faults::status("0A"), -1);
    s.host.send("VV\n");
    EXPECT_EQ(s.host.readUntilQuiet(700), "VV\n00P\n") << "only the first two lines, then silence";
    EXPECT_EQ(s.exchange("VV\n").back(), "\n") << "the fault was used up";
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(s.exchange("BM\n"), (Lines{"BM\n", std::string("0A") + sim::checkChar("0A") + "\n", "\n"}));
}

TEST(SimFaults, CutLinePausesMidLine) {
    SimOnLine s;
    s.sensor.inject("VV", sim::faults::cutLine(2, 5));
    s.host.send("VV\n");
    EXPECT_EQ(s.host.readUntilQuiet(300), "VV\n00P\nVEND:") << "the pause lasts longer than this wait";
    // The first half was already taken by readUntilQuiet, so this starts mid-line. readReply's
    // default wait of 3 seconds per read outlasts the pause.
    Lines rest = s.host.readReply();
    ASSERT_FALSE(rest.empty());
    EXPECT_EQ(rest[0], "Example Sensors;0\n");
    EXPECT_EQ(rest.back(), "\n");
}

TEST(SimFaults, MeasurementRepliesAndBlocksEachTakeOneMatch) {
    SimOnLine s;
    // Two scans give three matching replies: the command's own and two blocks. A count of 2 spoils
    // the first two, so the last block arrives with its true echo and 00 scans remaining.
    s.sensor.inject("MD", sim::faults::wrongEcho("XX\n"), 2);
    s.host.send("MD0100011001002\n");
    EXPECT_EQ(s.host.readReply().at(0), "XX\n");  // the command's reply
    EXPECT_EQ(s.host.readReply().at(0), "XX\n");  // the first block
    EXPECT_EQ(s.host.readReply().at(0), "MD0100011001000\n");
}

TEST(SimFaults, UnplugEndsTheHostsReads) {
    for (bool byFault : {true, false}) {
        SimOnLine s;
        if (byFault) {
            // The fault lets one line through and then drops the line, so the echo must still be
            // readable. The other pass unplugs without any traffic.
            s.sensor.inject("VV", sim::faults::unplugAfter(1));
            s.host.send("VV\n");
            EXPECT_EQ(s.host.readLine(), std::optional<std::string>("VV\n"));
        } else {
            s.sensor.unplug();
        }
        // Generous bound: the read must come back failed or at end, not hang.
        int error = 0;
        // readLine returns nothing for both an end and an error, so readOnce follows to tell them
        // apart. A line that still arrives gives 1, which fails the check below.
        int n = s.host.readLine(5000).has_value() ? 1 : s.host.readOnce(5000, error);
        EXPECT_TRUE(n == 0 || (n < 0 && error == EIO)) << "n=" << n << " errno=" << error;
        // A second read must not deliver data either: the line stays dead.
        EXPECT_EQ(s.host.readOnce(5000, error) <= 0, true);
    }
}

TEST(SimFaults, StopInterruptsAPause) {
    sim::Config config;
    SimOnLine s(config);
    s.sensor.inject("VV", sim::faults::insertLines(0, {sim::kPause, sim::kPause, sim::kPause, sim::kPause}));
    s.host.send("VV\n");
    EXPECT_TRUE(s.host.readUntilQuiet(100).empty());
    s.sensor.stop();  // must return; a hang here times the test out
    s.sensor.stop();
    EXPECT_EQ(s.sensor.commands(), Lines{"VV\n"});
}

// ---- Pacing ----------------------------------------------------------------------

TEST(SimPacing, PacedRepliesTakeTheLinesTime) {
    sim::Config config;
    config.pace = true;
    SimOnLine s(config);
    // Scans are refused while the laser is off. Switching it on before the clock starts keeps that
    // exchange out of the measured time.
    s.exchange("BM\n");
    auto started = std::chrono::steady_clock::now();
    s.host.send("GD0044072501\n");
    Lines reply = s.host.readReply(10000);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    ASSERT_FALSE(reply.empty());
    EXPECT_EQ(reply.back(), "\n");
    size_t bytes = 0;
    for (const std::string &line : reply) bytes += line.size();
    // Steps 44 to 725 are 682 values of three characters, 2046 in all before check characters and
    // line feeds, so a full scan clears this bound.
    ASSERT_GE(bytes, 2000u);
    // 2000 bytes at 19200 bps, 10 bits a byte, take over a second.
    EXPECT_GE(seconds, 0.9);
    EXPECT_GE(s.sensor.bytesSent(), bytes);
}

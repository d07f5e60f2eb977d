// The SCIP1 command set: scans, laser, bit rate and version, and a SCIP1
// sensor moved to SCIP2.
#include "ConsoleCapture.h"
#include "SimLink.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using testlink::protocol1;
using testlink::SimLink;
using testlink::toVector;
using testsupport::ConsoleCapture;
using Commands = std::vector<std::string>;

namespace {

// Steps 44 to 725, both ends included, make 725 - 44 + 1 = 682 values at group 1. At two
// characters each that is 1364 characters: 21 full data lines of 64 and a last one of 20.
constexpr int kFirst = 44;
constexpr int kLast = 725;

// A SCIP1 data line: the values, two characters each, and the line feed.
std::string scip1DataLine(const std::vector<int> &values) {
    std::string line;
    // A SCIP character carries six bits above an offset of 0x30, so 77 = 1 * 64 + 13 becomes "1=".
    // No check character follows the values, unlike in a SCIP2 data line.
    for (int v : values) line += sim::encode(v, 2);
    return line + "\n";
}

}  // namespace

TEST(Scip1GetScan, FullScanEqualsTheScene) {
    struct Case {
        int group;
        const char *line;
    };
    // The command is G, three digits for the first step, three for the last and two for the group,
    // so 44, 725 and 3 give G04472503. Group 0 goes out as 00 and is not turned into 1.
    const Case cases[] = {{0, "G04472500\n"}, {3, "G04472503\n"}, {1, "G04472501\n"}};
    SimLink link(protocol1());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        // No scan can have a count of -7, so the check below shows that the call itself wrote the
        // number.
        int count = -7;
        int *scan = scip1GetScan(link.port, kFirst, kLast, c.group, &count);
        ASSERT_NE(scan, nullptr);
        const std::vector<int> expected = sim::Sensor::sceneRanges(kFirst, kLast, c.group, 2);
        EXPECT_EQ(count, static_cast<int>(expected.size()));
        EXPECT_EQ(toVector(scan, count), expected);
        // The link is shared by the cases and its command list keeps growing, so the latest entry
        // is the one that belongs to this case.
        EXPECT_EQ(link.sensor.commands().back(), c.line);
        EXPECT_EQ(scip1FreeScan(scan), 0);
    }
    // Freeing null is answered with 1, where a real scan gives 0.
    EXPECT_EQ(scip1FreeScan(nullptr), 1);
}

TEST(Scip1GetScan, RefusedWithTheLaserOff) {
    SimLink link(protocol1());
    // Only the handle is changed here and no L0 goes to the sensor, so the refusal has to come
    // from the state kept in the handle. It comes before anything is written to the line, and the
    // caller's count stays as it was.
    link.port->state = STATE_LASER_OFF;
    int count = -7;
    ConsoleCapture console;
    EXPECT_EQ(scip1GetScan(link.port, kFirst, kLast, 1, &count), nullptr);
    EXPECT_EQ(console.out(), "");
    EXPECT_EQ(console.err(), "Can not get a scan (Laser OFF)\n");
    EXPECT_EQ(count, -7);
    EXPECT_EQ(link.sensor.commands(), Commands{});
}

TEST(Scip1GetScan, ArgumentsTheLineCannotCarryAreRefused) {
    struct Case {
        int first, last, group;
    };
    // The step fields hold three digits and the group field two, so 1000 and 100 do not fit and
    // negative numbers have no form at all. The pair 100, 99 would fit the fields but runs
    // backwards.
    const Case cases[] = {{0, 1000, 1}, {100, 99, 1}, {-1, 10, 1}, {0, 10, 100}, {0, 10, -3}};
    SimLink link(protocol1());
    for (const Case &c : cases) {
        int count = -7;
        ConsoleCapture console;
        EXPECT_EQ(scip1GetScan(link.port, c.first, c.last, c.group, &count), nullptr);
        // The message repeats the three arguments as they were passed, so a caller can see which
        // one broke the stated limits.
        EXPECT_EQ(console.err(), "Invalid scan arguments: first " + std::to_string(c.first) + ", last " +
                                     std::to_string(c.last) + ", group " + std::to_string(c.group) +
                                     " (steps 0 to 999, last not below first, group 0 to 99)\n");
        EXPECT_EQ(count, -7);
    }
    EXPECT_EQ(link.sensor.commands(), Commands{});
}

// A reply whose framing is intact must still carry exactly the number of values asked for: one
// value more, one less or half a value makes the whole scan fail, and no partial result is handed
// out.
TEST(Scip1GetScan, BrokenRepliesFail) {
    // Reply lines: echo, status, data lines, end line.
    const std::string extraGroup = scip1DataLine({77});
    struct Case {
        const char *name;
        sim::Fault fault;
    };
    // Index 0 is the echo, 1 the status and 2 the first data line. Inserting before r.end() - 1
    // therefore adds data ahead of the end line, and erasing from 2 up to it leaves a well-formed
    // reply without data. Six kept lines hold at most four data lines, 4 * 64 / 2 = 128 of the 682
    // values.
    const Case cases[] = {
        {"one group too many", [extraGroup](sim::Lines &r) { r.insert(r.end() - 1, extraGroup); }},
        {"one group too few", testlink::editLastDataLine([](std::string &line) { line.erase(0, 2); })},
        {"a trailing partial group", testlink::editLastDataLine([](std::string &line) { line.insert(0, "1"); })},
        {"end line right after the status", [](sim::Lines &r) { r.erase(r.begin() + 2, r.end() - 1); }},
        {"block cut short", sim::faults::keepLines(6)},
        {"failure status", sim::faults::status("2")},
    };
    SimLink link(protocol1());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        link.sensor.inject("G", c.fault);
        int count = 0;
        EXPECT_EQ(scip1GetScan(link.port, kFirst, kLast, 1, &count), nullptr);
        // A failed scan says nothing about the laser, so the handle must still allow the next one.
        EXPECT_EQ(link.port->state, STATE_LASER_ON);
    }
    int count = 0;
    // A good scan on the same link shows that no rest of a broken reply was left on the line to be
    // taken for the next answer.
    int *scan = scip1GetScan(link.port, kFirst, kLast, 1, &count);
    ASSERT_NE(scan, nullptr);
    EXPECT_EQ(toVector(scan, count), sim::Sensor::sceneRanges(kFirst, kLast, 1, 2));
    scip1FreeScan(scan);
}

// A character that cannot be decoded costs one value, not the scan: the value becomes -1 and its
// neighbours keep their places. Characters past the 64th of a data line are dropped. The added "o"
// is a valid SCIP character, so five of them would shift the values behind them if they were read
// as data.
TEST(Scip1GetScan, OutOfRangeCharacterAndLongLines) {
    SimLink link(protocol1());
    link.sensor.inject("G", sim::faults::chain({
                                sim::faults::corrupt(2, 0, ' '),                  // first value
                                [](sim::Lines &r) { r[3].insert(64, "ooooo"); },  // 69 characters
                            }));
    int count = 0;
    ConsoleCapture console;
    int *scan = scip1GetScan(link.port, kFirst, kLast, 1, &count);
    console.finish();
    ASSERT_NE(scan, nullptr);
    std::vector<int> expected = sim::Sensor::sceneRanges(kFirst, kLast, 1, 2);
    expected[0] = -1;
    EXPECT_EQ(toVector(scan, count), expected);
    EXPECT_EQ(console.err().rfind("Could not decode :  ", 0), 0u) << console.err();
    scip1FreeScan(scan);
}

// The handle starts with the laser on, so switching off comes first to make both calls a real
// change. The handle and the sensor are checked separately because the state in the handle is a
// copy that could drift from the sensor.
TEST(Scip1SwitchLaser, StatesFollowTheSwitch) {
    SimLink link(protocol1());
    EXPECT_EQ(scip1SwitchLaser(link.port, 0), 0);
    EXPECT_EQ(link.port->state, STATE_LASER_OFF);
    EXPECT_FALSE(link.sensor.laserOn());
    EXPECT_EQ(scip1SwitchLaser(link.port, 1), 0);
    EXPECT_EQ(link.port->state, STATE_LASER_ON);
    EXPECT_TRUE(link.sensor.laserOn());
    EXPECT_EQ(link.sensor.commands(), (Commands{"L0\n", "L1\n"}));
}

// Just 0 and 1 are accepted. Any of these numbers gives -3 without output, so the return value is
// the caller's sole sign of the refusal.
TEST(Scip1SwitchLaser, OtherArgumentsWriteNothing) {
    SimLink link(protocol1());
    for (int on : {2, -1, 10}) {
        ConsoleCapture console;
        EXPECT_EQ(scip1SwitchLaser(link.port, on), -3) << on;
        EXPECT_EQ(console.out(), "");
        EXPECT_EQ(console.err(), "");
    }
    EXPECT_EQ(link.sensor.commands(), Commands{});
    EXPECT_EQ(link.port->state, STATE_LASER_ON);
}

TEST(Scip1SwitchLaser, FailuresLeaveTheState) {
    SimLink link(protocol1());
    link.sensor.inject("L", sim::faults::dropEndLine());
    // The state follows a complete reply, not the sending of the command: without the end line the
    // call gives -1 and the handle still says on.
    EXPECT_EQ(scip1SwitchLaser(link.port, 0), -1);
    EXPECT_EQ(link.port->state, STATE_LASER_ON);
    link.port->version = 2;
    // On a SCIP2 handle the call gives -2 before writing, which is why the list below holds the L0
    // of the first call and no second one.
    EXPECT_EQ(scip1SwitchLaser(link.port, 0), -2);
    EXPECT_EQ(link.port->state, STATE_LASER_ON);
    EXPECT_EQ(link.sensor.commands(), Commands{"L0\n"});
}

TEST(Scip1SetComSpeed, BothSidesMoveToTheNewRate) {
    SimLink link(protocol1());
    ConsoleCapture console;
    EXPECT_EQ(scip1SetComSpeed(link.port, 57600), 0);
    console.finish();
    // Just the start of the output is compared, up to the status line.
    EXPECT_EQ(console.out().rfind("Trying to change bit rate to 57600 bps ...\nstatus = 0\n", 0), 0u);
    // The rate takes six digits with leading zeros, so 57600 is sent as 057600 right after the S.
    EXPECT_EQ(link.sensor.commands(), Commands{"S0576001234567\n"});
    EXPECT_EQ(link.hostSpeed(), static_cast<int>(B57600));
    EXPECT_EQ(link.sensor.bitrate(), 57600);
}

// The three blocks pin the order of the checks: an unknown rate gives 1, then the rate the line
// already has gives 0, and the protocol is looked at last and gives -2. That is why asking for
// 19200 succeeds even on a SCIP2 handle.
TEST(Scip1SetComSpeed, OnAScip2Handle) {
    SimLink link;  // version 2
    {
        ConsoleCapture console;
        EXPECT_EQ(scip1SetComSpeed(link.port, 12345), 1);
        EXPECT_EQ(console.err(), "INVALID BITRATE\n");
    }
    {
        ConsoleCapture console;
        EXPECT_EQ(scip1SetComSpeed(link.port, 19200), 0);
        EXPECT_EQ(console.out(),
                  "Trying to change bit rate to 19200 bps ...\nThe sensor is already connected at 19200 bps\n");
    }
    for (int bps : {57600, 9600, 500000}) {
        ConsoleCapture console;
        EXPECT_EQ(scip1SetComSpeed(link.port, bps), -2) << bps;
        EXPECT_EQ(console.out(), "Trying to change bit rate to " + std::to_string(bps) + " bps ...\n");
        EXPECT_EQ(console.err(), "INVALID VERSION SCIP COMMAND :\tThe sensor is not work in SCIP1 mode\n");
    }
    EXPECT_EQ(link.sensor.commands(), Commands{});
    EXPECT_EQ(link.hostSpeed(), static_cast<int>(B19200));
}

TEST(Scip1ShowVersion, ReportCopiedVerbatimWithAnExtraLineFeed) {
    // The line has 5 + 90 + 3 = 98 characters before its line feed, well over the 64 of a data
    // line, and must come out uncut.
    const std::string longLine = "FIRM:" + std::string(90, '1') + "(x)\n";
    SimLink link(protocol1());
    link.sensor.inject("V", sim::faults::replace({"V\n", "0\n", "VEND:Example\n", longLine, "PROT:SCIP 1.1\n", "\n"}));
    ConsoleCapture console;
    EXPECT_EQ(scip1ShowVersion(link.port), 0);
    EXPECT_EQ(console.out(),
              "Showing sensor version ...\nstatus = 0\nVEND:Example\n" + longLine + "PROT:SCIP 1.1\n\n");
    EXPECT_EQ(console.err(), "");
    EXPECT_EQ(link.sensor.commands(), Commands{"V\n"});
}

TEST(Scip1ShowVersion, SensorFallingSilentBeforeTheEmptyLine) {
    SimLink link(protocol1());
    link.sensor.inject("V", sim::faults::dropEndLine());
    ConsoleCapture console;
    EXPECT_EQ(scip1ShowVersion(link.port), -1);
    const std::string &out = console.out();
    EXPECT_EQ(out.rfind("Showing sensor version ...\nstatus = 0\n", 0), 0u) << out;
    // The closing blank line is printed for a complete report, so output that stops early must not
    // end like one.
    EXPECT_NE(out.substr(out.size() - 2), "\n\n");
}

TEST(Scip1ToScip2, ConnectedSwitchedAndScannedInScip2) {
    sim::Sensor sensor(protocol1());
    sensor.start();
    tPort *port = scipConnect2(sensor.path().c_str());
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(port->version, 1);
    EXPECT_EQ(port->state, STATE_LASER_ON);
    // A successful switch changes both fields of the handle: the version becomes 2, and the laser
    // counts as off although it was on under SCIP1. A scan therefore needs scip2StartStoringScan
    // first.
    EXPECT_EQ(switchToScip2(port), 0);
    EXPECT_EQ(port->version, 2);
    EXPECT_EQ(port->state, STATE_LASER_OFF);
    EXPECT_EQ(sensor.protocol(), 2);
    int count = 0;
    EXPECT_EQ(scip2GetScan(port, kFirst, kLast, 1, ENC_3CHAR, &count), nullptr);  // laser still off
    ASSERT_EQ(scip2StartStoringScan(port), 0);
    int *scan = scip2GetScan(port, kFirst, kLast, 1, ENC_3CHAR, &count);
    ASSERT_NE(scan, nullptr);
    EXPECT_EQ(toVector(scan, count), sim::Sensor::sceneRanges(kFirst, kLast, 1, 3));
    free(scan);
    // The list holds one GD although two scans were asked for, because the one with the laser off
    // was refused before writing. SCIP2 steps take four digits, so 44 and 725 become 0044 and
    // 0725.
    EXPECT_EQ(sensor.commands(), (Commands{"V\n", "SCIP2.0\n", "BM\n", "GD0044072501\n"}));
    EXPECT_EQ(scip1GetScan(port, kFirst, kLast, 1, &count), nullptr);  // refused as SCIP1 now
    closePort(port);
}

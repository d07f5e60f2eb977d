// Mode, laser, reset, scan speed and bit rate of a SCIP2 sensor.
#include "ConsoleCapture.h"
#include "SimLink.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using testlink::SimLink;
using testsupport::ConsoleCapture;
using Commands = std::vector<std::string>;

// Versions 2 and 0 both count as accepting SCIP2. The call then succeeds without touching the
// handle: version 0 is not raised to 2, and a laser that is on stays on, whereas a real switch
// sets it to off.
TEST(SwitchToScip2, HandleAcceptingScip2SendsNothing) {
    SimLink link;
    for (int version : {2, 0}) {
        link.port->version = version;
        link.port->state = STATE_LASER_ON;
        ConsoleCapture console;
        EXPECT_EQ(switchToScip2(link.port), 0);
        EXPECT_EQ(console.out(),
                  "Trying to switch to SCIP2.0 mode ...\nThe sensor is already in SCIP2 mode\n\n");
        EXPECT_EQ(console.err(), "");
        EXPECT_EQ(link.port->version, version);
        EXPECT_EQ(link.port->state, STATE_LASER_ON);
    }
    EXPECT_EQ(link.sensor.commands(), Commands{});
}

// The sensor is asked for its protocol as well, since the version in the handle alone would not
// show that the other side moved.
TEST(SwitchToScip2, Scip1SensorIsSwitched) {
    SimLink link(testlink::protocol1());
    ConsoleCapture console;
    EXPECT_EQ(switchToScip2(link.port), 0);
    EXPECT_EQ(console.out(), "Trying to switch to SCIP2.0 mode ...\nstatus = 0\nSwitched to SCIP2.0 mode\n\n");
    EXPECT_EQ(link.port->version, 2);
    EXPECT_EQ(link.port->state, STATE_LASER_OFF);
    EXPECT_EQ(link.sensor.commands(), Commands{"SCIP2.0\n"});
    EXPECT_EQ(link.sensor.protocol(), 2);
}

// The handle changes after the whole reply has been read. With the end line missing it stays at
// version 1 with the laser on, even though the command was sent.
TEST(SwitchToScip2, MissingEndLineLeavesHandle) {
    SimLink link(testlink::protocol1());
    link.sensor.inject("SCIP2.0", sim::faults::dropEndLine());
    EXPECT_EQ(switchToScip2(link.port), -1);
    EXPECT_EQ(link.port->version, 1);
    EXPECT_EQ(link.port->state, STATE_LASER_ON);
}

// Both sides are checked after each call, because later scans are allowed or refused by the state
// in the handle and not by asking the sensor.
TEST(LaserSwitch, OnThenOff) {
    SimLink link;
    EXPECT_EQ(scip2StartStoringScan(link.port), 0);
    EXPECT_EQ(link.port->state, STATE_LASER_ON);
    EXPECT_TRUE(link.sensor.laserOn());
    EXPECT_EQ(scip2StopStoringScan(link.port), 0);
    EXPECT_EQ(link.port->state, STATE_LASER_OFF);
    EXPECT_FALSE(link.sensor.laserOn());
    EXPECT_EQ(link.sensor.commands(), (Commands{"BM\n", "QT\n"}));
}

// The commands whose reply carries nothing but the end line, each with the
// state that a failure must leave alone.
struct NoDataCommand {
    const char *name;
    // The start of the command, by which an injected fault finds the reply it has to spoil. It
    // must match what the call sends, or the fault would not be used and the call would succeed.
    const char *prefix;
    std::function<int(tPort *)> call;
};

// Both table tests below run through these entries, so a command added here must give -2 on a
// SCIP1 handle and leave the state alone on failure. The scan speed is fixed at 5, inside the
// accepted range, so that the call gets as far as the line.
const NoDataCommand kNoDataCommands[] = {
    {"laser on", "BM", scip2StartStoringScan},
    {"laser off", "QT", scip2StopStoringScan},
    {"scan speed", "CR", [](tPort *p) { return scip2SetScanSpeed(p, 5); }},
    {"reset", "RS", scip2SensorReset},
};

TEST(NoDataCommands, RefusedOnScip1Handle) {
    SimLink link;
    for (const NoDataCommand &command : kNoDataCommands) {
        SCOPED_TRACE(command.name);
        link.port->version = 1;
        // A success of the laser commands or the reset would overwrite this state with laser on or
        // off, so any stray change shows. The same value serves the failed replies below.
        link.port->state = STATE_TIME_ADJUST;
        ConsoleCapture console;
        EXPECT_EQ(command.call(link.port), -2);
        EXPECT_EQ(console.out(), "");
        EXPECT_EQ(console.err(), "INVALID VERSION SCIP COMMAND :\tThe sensor is not work in SCIP2 mode\n");
        EXPECT_EQ(link.port->state, STATE_TIME_ADJUST);
    }
    EXPECT_EQ(link.sensor.commands(), Commands{});
}

TEST(NoDataCommands, FailedReplyLeavesStateAndLineSpeed) {
    struct FaultCase {
        const char *name;
        sim::Fault fault;
        int result;
    };
    const FaultCase faults[] = {
        {"end line missing", sim::faults::dropEndLine(), -1},
        {"another line for the end line", sim::faults::insertLines(2, {"XYZ\n"}), -1},
        {"failure status", sim::faults::status("02"), 2},
        {"silence", sim::faults::silence(), -1},
    };
    // All sixteen pairs share one link, so each failure must also leave the line fit for the next
    // command. The state is set again in every round to keep the rounds independent.
    SimLink link;
    for (const NoDataCommand &command : kNoDataCommands) {
        for (const FaultCase &f : faults) {
            SCOPED_TRACE(std::string(command.name) + ", " + f.name);
            link.port->state = STATE_TIME_ADJUST;
            link.sensor.inject(command.prefix, f.fault);
            EXPECT_EQ(command.call(link.port), f.result);
            EXPECT_EQ(link.port->state, STATE_TIME_ADJUST);
            EXPECT_EQ(link.port->version, 2);
            EXPECT_EQ(link.hostSpeed(), static_cast<int>(B19200));
        }
    }
}

TEST(NoDataCommands, FailureStatusIsReportedOnBothStreams) {
    SimLink link;
    link.sensor.inject("BM", sim::faults::status("02"));
    ConsoleCapture console;
    EXPECT_EQ(scip2StartStoringScan(link.port), 2);
    // The status line is the two digits, a check character and a line feed. For "02" the sum is
    // 0x30 + 0x32 = 0x62, its low six bits are 0x22, and adding 0x30 gives "R", so the line reads
    // 02R.
    const std::string status = testlink::scip2Status("02");
    EXPECT_EQ(console.out(), "status = " + status);
    EXPECT_EQ(console.err(), "STATUS CHECK FAILED : " + status);
    EXPECT_EQ(link.port->state, STATE_LASER_OFF);
}

TEST(ScanSpeed, OutOfRangeNumbersAreRefusedSilently) {
    SimLink link;
    // The accepted numbers are 0 to 10 and 99, so these values sit just outside both. The smallest
    // int is written as a subtraction because 2147483648 does not fit an int, and the list needs
    // elements of one type.
    for (int speed : {-1, 11, 98, 100, -2147483647 - 1}) {
        SCOPED_TRACE(speed);
        ConsoleCapture console;
        EXPECT_EQ(scip2SetScanSpeed(link.port, speed), -3);
        EXPECT_EQ(console.out(), "");
        EXPECT_EQ(console.err(), "");
    }
    EXPECT_EQ(link.sensor.commands(), Commands{});
}

TEST(ScanSpeed, AcceptedNumbersAreSentInTwoDigits) {
    SimLink link;
    for (int speed : {0, 10, 99}) EXPECT_EQ(scip2SetScanSpeed(link.port, speed), 0) << speed;
    // One-digit speeds are padded, so 0 is sent as 00 and the command keeps its length.
    EXPECT_EQ(link.sensor.commands(), (Commands{"CR00\n", "CR10\n", "CR99\n"}));
    EXPECT_EQ(link.port->state, STATE_LASER_OFF);
}

// The sensor starts at 57600 bps with the laser on, so both the return to 19200 and the laser-off
// state are real changes made by the reset and not values the handle had from the start. The
// version is kept.
TEST(SensorReset, HostLineReturnsTo19200) {
    sim::Config config;
    config.bitrate = 57600;
    SimLink link(config);
    ASSERT_EQ(scip2StartStoringScan(link.port), 0);
    EXPECT_EQ(scip2SensorReset(link.port), 0);
    EXPECT_EQ(link.port->state, STATE_LASER_OFF);
    EXPECT_EQ(link.port->version, 2);
    EXPECT_EQ(getBitrate(fileno(link.port->stream)), static_cast<speed_t>(B19200));
    EXPECT_EQ(link.sensor.commands(), (Commands{"BM\n", "RS\n"}));
    // Both sides now meet at 19200 bps.
    EXPECT_EQ(scip2StartStoringScan(link.port), 0);
}

// The announcement is printed before the rate is checked, so it appears even for a rate that is
// then refused with 1.
TEST(SetComSpeed, UnknownRateIsRefusedBeforeSending) {
    SimLink link;
    ConsoleCapture console;
    EXPECT_EQ(scip2SetComSpeed(link.port, 12345), 1);
    EXPECT_EQ(console.out(), "Trying to change bit rate to 12345 bps ...\n");
    EXPECT_EQ(console.err(), "INVALID BITRATE\n");
    EXPECT_EQ(link.sensor.commands(), Commands{});
}

// The rate asked for is compared with that of the host's line. If they are equal the call ends
// with 0 and the sensor is not asked.
TEST(SetComSpeed, RateOfTheHostLineSendsNothing) {
    SimLink link;
    ConsoleCapture console;
    EXPECT_EQ(scip2SetComSpeed(link.port, 19200), 0);
    EXPECT_EQ(console.out(),
              "Trying to change bit rate to 19200 bps ...\nThe sensor is already connected at 19200 bps\n");
    EXPECT_EQ(console.err(), "");
    EXPECT_EQ(link.sensor.commands(), Commands{});
}

TEST(SetComSpeed, BothSidesMoveToTheNewRate) {
    SimLink link;
    EXPECT_EQ(scip2SetComSpeed(link.port, 115200), 0);
    EXPECT_EQ(link.hostSpeed(), static_cast<int>(B115200));
    EXPECT_EQ(link.sensor.bitrate(), 115200);
    // An ordinary command after the change shows that the two sides still understand each other,
    // which two equal numbers alone would not.
    EXPECT_EQ(scip2StartStoringScan(link.port), 0);
    EXPECT_EQ(link.sensor.commands(), (Commands{"SS115200;1234567890abcdef\n", "BM\n"}));
}

// The rate field has a fixed width: 115200 fills it, while 9600 needs two leading zeros and
// becomes 009600.
TEST(SetComSpeed, SixDigitRateField) {
    SimLink link;
    EXPECT_EQ(scip2SetComSpeed(link.port, 9600), 0);
    EXPECT_EQ(link.sensor.commands(), Commands{"SS009600;1234567890abcdef\n"});
    EXPECT_EQ(link.hostSpeed(), static_cast<int>(B9600));
}

TEST(SetComSpeed, SensorOnUsbAnswersStatus3) {
    sim::Config config;
    config.usb = true;
    SimLink link(config);
    ConsoleCapture console;
    // Status 03 is the one failure status shown here that counts as success: the call gives 0
    // although the failed check is still reported on the error stream. The host's line stays at
    // 19200, since the sensor did not take up a new rate.
    EXPECT_EQ(scip2SetComSpeed(link.port, 57600), 0);
    const std::string status = testlink::scip2Status("03");
    EXPECT_EQ(console.out(), "Trying to change bit rate to 57600 bps ...\nstatus = " + status +
                                 "The sensor is already worked at 57600 bps\nThe sensor would be connected on USB\n\n");
    EXPECT_EQ(console.err(), "STATUS CHECK FAILED : " + status);
    EXPECT_EQ(link.hostSpeed(), static_cast<int>(B19200));
    EXPECT_EQ(link.sensor.commands(), Commands{"SS057600;1234567890abcdef\n"});
}

TEST(SetComSpeed, FailedReplyKeepsTheHostLine) {
    struct FaultCase {
        const char *name;
        sim::Fault fault;
        int result;
    };
    // The host must not change its rate before echo, status and end line have all been accepted.
    // The wrong echo differs from the command sent in one digit, 057601 for 057600, and that is
    // enough for -1.
    const FaultCase faults[] = {
        {"end line missing", sim::faults::dropEndLine(), -1},
        {"failure status", sim::faults::status("01"), 1},
        {"wrong echo", sim::faults::wrongEcho("SS057601;1234567890abcdef\n"), -1},
    };
    for (const FaultCase &f : faults) {
        SCOPED_TRACE(f.name);
        // A link of its own: the sensor may have moved to the new rate.
        SimLink link;
        link.sensor.inject("SS", f.fault);
        EXPECT_EQ(scip2SetComSpeed(link.port, 57600), f.result);
        EXPECT_EQ(link.hostSpeed(), static_cast<int>(B19200));
    }
}

// The protocol is checked after the announcement but before anything is sent, so the first line
// appears and the sensor sees no command. The other SCIP2 commands above print nothing on the
// output stream when refused this way.
TEST(SetComSpeed, RefusedOnScip1HandleAfterItsFirstLine) {
    SimLink link;
    link.port->version = 1;
    ConsoleCapture console;
    EXPECT_EQ(scip2SetComSpeed(link.port, 57600), -2);
    EXPECT_EQ(console.out(), "Trying to change bit rate to 57600 bps ...\n");
    EXPECT_EQ(console.err(), "INVALID VERSION SCIP COMMAND :\tThe sensor is not work in SCIP2 mode\n");
    EXPECT_EQ(link.sensor.commands(), Commands{});
}

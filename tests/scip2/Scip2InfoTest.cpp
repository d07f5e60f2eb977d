// Status, parameter and version reports and the time exchange of a SCIP2
// sensor.
#include "ConsoleCapture.h"
#include "SimLink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/time.h>
#include <vector>

using testlink::SimLink;
using testsupport::ConsoleCapture;
using Commands = std::vector<std::string>;

namespace {

// One row per report command, so the tests below run the same checks on each call. The heading
// carries its own line feed because it is compared as printed.
struct Report {
    const char *heading;
    const char *command;  // without its line feed
    std::function<int(tPort *)> call;
};

// The row order matters: the first test runs the rows on a single link and expects the commands to
// arrive as II, PP, VV.
const Report kReports[] = {
    {"Showing sensor status ...\n", "II", scip2ShowStatus},
    {"Showing sensor parameters ...\n", "PP", scip2ShowParameter},
    {"Showing sensor version ...\n", "VV", scip2ShowVersion},
};

// Seconds since the Epoch with the microseconds as fraction. A double still resolves well under a
// microsecond at today's values, finer than the 1 ms tolerance used with it.
double nowSeconds() {
    timeval tv;
    gettimeofday(&tv, nullptr);
    return static_cast<double>(tv.tv_sec) + tv.tv_usec * 1e-6;
}

}  // namespace

TEST(Scip2Reports, CopiedVerbatimWithLongLinesWhole) {
    // 5 + 120 + 2 characters and a line feed make 128, far longer than a usual report line, so a
    // copy that splits or trims long lines would show.
    const std::string longLine = "PROD:" + std::string(120, 'x') + ";Q\n";
    SimLink link;
    for (const Report &report : kReports) {
        SCOPED_TRACE(report.command);
        const std::string cmd = std::string(report.command) + "\n";
        // The fault is keyed by the bare command, while the reply has to begin with the full echo
        // including its line feed. The final "\n" is the empty line that ends a reply.
        link.sensor.inject(report.command,
                           sim::faults::replace({cmd, "00P\n", "MODL:SIM-RF;e\n", longLine, "ODD \t chars;\n", "\n"}));
        ConsoleCapture console;
        EXPECT_EQ(report.call(link.port), 0);
        // The echo is not printed, the status gets a prefix, and the rest is copied byte for byte,
        // tab and repeated blanks included. The second "\n" at the end is the reply's empty end
        // line.
        EXPECT_EQ(console.out(), std::string(report.heading) + "status = 00P\nMODL:SIM-RF;e\n" + longLine +
                                     "ODD \t chars;\n\n");
        EXPECT_EQ(console.err(), "");
    }
    EXPECT_EQ(link.sensor.commands(), (Commands{"II\n", "PP\n", "VV\n"}));
}

TEST(Scip2Reports, SensorsOwnReportEndsWithAnEmptyLine) {
    SimLink link;
    for (const Report &report : kReports) {
        SCOPED_TRACE(report.command);
        ConsoleCapture console;
        EXPECT_EQ(report.call(link.port), 0);
        const std::string &out = console.out();
        const std::string start = std::string(report.heading) + "status = 00P\n";
        // Searching backwards from position 0 can match only at position 0, so this is a prefix
        // test. The body is the simulated sensor's own and is not spelled out here.
        EXPECT_EQ(out.rfind(start, 0), 0u) << out;
        // Requires some report text between the status and the two closing line feeds; otherwise a
        // bare status with an empty body could pass.
        ASSERT_GT(out.size(), start.size() + 2);
        EXPECT_EQ(out.substr(out.size() - 2), "\n\n");
    }
}

TEST(Scip2Reports, HeadingEvenWhenRefusedOnScip1Handle) {
    SimLink link;
    // Changed in the handle alone, with nothing sent to the sensor, so the refusal has to come
    // from the handle's version field.
    link.port->version = 1;
    for (const Report &report : kReports) {
        ConsoleCapture console;
        EXPECT_EQ(report.call(link.port), -2);
        // The heading is printed before the version is checked, which is why it appears even
        // though nothing is sent.
        EXPECT_EQ(console.out(), report.heading);
        EXPECT_EQ(console.err(), "INVALID VERSION SCIP COMMAND :\tThe sensor is not work in SCIP2 mode\n");
    }
    EXPECT_EQ(link.sensor.commands(), Commands{});
}

TEST(Scip2Reports, SensorFallingSilentMidReport) {
    SimLink link;
    // The reply has no empty end line, so the call is still waiting for more after the LASR line.
    link.sensor.inject("II", sim::faults::replace({"II\n", "00P\n", "MODL:SIM-RF;e\n", "LASR:OFF;7\n"}));
    ConsoleCapture console;
    EXPECT_EQ(scip2ShowStatus(link.port), -1);
    // Lines are printed as they arrive, so those received before the silence stay on standard
    // output although the call returns -1.
    EXPECT_EQ(console.out(), "Showing sensor status ...\nstatus = 00P\nMODL:SIM-RF;e\nLASR:OFF;7\n");
}

TEST(Scip2Reports, FailureStatusCopiesNothing) {
    SimLink link;
    link.sensor.inject("PP", sim::faults::status("0A"));
    ConsoleCapture console;
    // The statuses "02" and "03" in the time tests come back as 2 and 3. "0A" yields the number 0,
    // which would read as success, so the result is -2 instead.
    EXPECT_EQ(scip2ShowParameter(link.port), -2);  // status number 0
    const std::string status = testlink::scip2Status("0A");
    EXPECT_EQ(console.out().rfind("Showing sensor parameters ...\nstatus = " + status, 0), 0u);
    EXPECT_EQ(console.err(), "STATUS CHECK FAILED : " + status);
}

TEST(Scip2ShowTime, PrintsBothTimesAndRestoresTheState) {
    SimLink link;
    // Switches the laser on through a real command, which accounts for the BM in the log below and
    // gives the call a state to restore.
    ASSERT_EQ(scip2StartStoringScan(link.port), 0);
    // This reading and the one after the call bracket the host time that the call prints.
    const double before = nowSeconds();
    ConsoleCapture console;
    EXPECT_EQ(scip2ShowTime(link.port), 0);
    console.finish();
    const double after = nowSeconds();
    const std::string out = console.out();
    // The two status lines belong to TM0 and TM1. The status of TM2 follows the times, so it is
    // checked with the tail.
    const std::string head = "Showing host time and sensor time ...\nstatus = 00P\nstatus = 00P\n";
    ASSERT_EQ(out.rfind(head, 0), 0u) << out;
    long seconds = -1, sensorMs = -1;
    char micros[7] = "";
    // The fraction is read as text to keep leading zeros: "000123" read as a number would become
    // 123. A result of 3 proves the three conversions but not the text after the last one, hence
    // the rebuilt string below.
    ASSERT_EQ(sscanf(out.c_str() + head.size(),
                     "host time: %ld.%6[0-9] [s] since the Epoch (00:00:00 UTC, Jan. 1, 1970)\n"
                     "sensor time: %ld [ms] since boot",
                     &seconds, micros, &sensorMs),
              3)
        << out;
    // The numbers vary; the text around them must be exact.
    char expected[256];
    snprintf(expected, sizeof expected,
             "host time: %ld.%s [s] since the Epoch (00:00:00 UTC, Jan. 1, 1970)\n"
             "sensor time: %ld [ms] since boot\n\nstatus = 00P\n",
             seconds, micros, sensorMs);
    EXPECT_EQ(out.substr(head.size()), expected);
    // The rebuilt string repeats whatever digits were scanned, so a fraction without its leading
    // zeros would pass there. It would also be scaled wrongly below, where "000123" must become
    // 0.000123 s.
    EXPECT_EQ(strlen(micros), 6u);
    const double host = static_cast<double>(seconds) + std::stod(micros) * 1e-6;
    // One millisecond of slack at either end absorbs rounding and small clock differences.
    EXPECT_GE(host, before - 0.001);
    EXPECT_LE(host, after + 0.001);
    EXPECT_GE(sensorMs, 0L);
    // Four characters of six bits each give at most 64^4 - 1 = 16777215.
    EXPECT_LE(sensorMs, 16777215L);
    EXPECT_EQ(console.err(), "");
    EXPECT_EQ(link.port->state, STATE_LASER_ON);
    // The handle's state and the sensor's mode are separate, so both must have left time
    // adjustment.
    EXPECT_FALSE(link.sensor.timeAdjust());
    EXPECT_EQ(link.sensor.commands(), (Commands{"BM\n", "TM0\n", "TM1\n", "TM2\n"}));
}

TEST(Scip2ShowTime, SensorTimeDecodedFromFourCharacters) {
    struct Case {
        const char *stamp;
        const char *shown;
    };
    // Each character stands for its code minus 48, most significant first: '0' is 0 and 'o' is 63.
    // In "0010" the third character counts 1 * 64, giving 64.
    const Case cases[] = {{"0000", "sensor time: 0 [ms] since boot\n"},
                          {"oooo", "sensor time: 16777215 [ms] since boot\n"},
                          {"0010", "sensor time: 64 [ms] since boot\n"}};
    SimLink link;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stamp);
        // Reply lines count from 0: echo, status, time stamp. The stamp needs its matching check
        // character, or the call would reject it before decoding.
        link.sensor.inject("TM1", sim::faults::replaceLine(2, std::string(c.stamp) + sim::checkChar(c.stamp) + "\n"));
        ConsoleCapture console;
        EXPECT_EQ(scip2ShowTime(link.port), 0);
        // The host time varies, so just the sensor line is sought. Its text encloses the number on
        // both sides, so 64 cannot match inside 164.
        EXPECT_NE(console.out().find(c.shown), std::string::npos) << console.out();
    }
}

TEST(Scip2ShowTime, FailuresBeforeTheEndLeaveTimeAdjust) {
    struct Case {
        const char *name;
        const char *prefix;
        sim::Fault fault;
        int result;
        int stateAfter;
        const char *ownMessage;  // the call's own line on standard error, or ""
        bool tm2Sent;
    };
    // The handle changes to time adjust once TM0 has fully succeeded, so TM0 failures keep the
    // laser state and later ones do not. Failure statuses return their number, other faults -1.
    // Stamp lengths include the check character and line feed: a good stamp has 6.
    const Case cases[] = {
        {"TM0 failure status", "TM0", sim::faults::status("02"), 2, STATE_LASER_ON, "", false},
        {"TM0 without end line", "TM0", sim::faults::dropEndLine(), -1, STATE_LASER_ON, "", false},
        {"TM1 failure status", "TM1", sim::faults::status("03"), 3, STATE_TIME_ADJUST, "", false},
        {"no time stamp", "TM1", sim::faults::keepLines(2), -1, STATE_TIME_ADJUST, "NO TIME-STAMP\n", false},
        {"TM1 without end line", "TM1", sim::faults::dropEndLine(), -1, STATE_TIME_ADJUST, "", false},
        {"time stamp of 5", "TM1", sim::faults::replaceLine(2, "0000\n"), -1, STATE_TIME_ADJUST,
         "INVALID TIME-STAMP\n", false},
        {"time stamp of 7", "TM1", sim::faults::replaceLine(2, "00000X\n"), -1, STATE_TIME_ADJUST,
         "INVALID TIME-STAMP\n", false},
        {"time stamp with a wrong check character", "TM1", sim::faults::replaceLine(2, "0000X\n"), -1,
         STATE_TIME_ADJUST, "INVALID CHECK CHARACTER : 0000X\n", false},
        {"TM2 without end line", "TM2", sim::faults::dropEndLine(), -1, STATE_TIME_ADJUST, "", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new link for each case, because a failed call can leave both handle and sensor in time
        // adjust mode.
        SimLink link;
        link.port->state = STATE_LASER_ON;
        link.sensor.inject(c.prefix, c.fault);
        ConsoleCapture console;
        EXPECT_EQ(scip2ShowTime(link.port), c.result);
        console.finish();
        EXPECT_EQ(link.port->state, c.stateAfter);
        const Commands sent = link.sensor.commands();
        // After a TM0 or TM1 failure the call gives up without sending TM2, so it makes no attempt
        // to leave the mode.
        EXPECT_EQ(std::find(sent.begin(), sent.end(), "TM2\n") != sent.end(), c.tm2Sent);
        if (*c.ownMessage != '\0') {
            EXPECT_EQ(console.err(), c.ownMessage);
        } else {
            // Other messages may appear in these cases; what must be absent is a complaint about
            // the time stamp.
            EXPECT_EQ(console.err().find("TIME-STAMP"), std::string::npos);
        }
    }
}

TEST(Scip2ShowTime, AfterAFailureASuccessfulCallKeepsTimeAdjust) {
    SimLink link;
    link.sensor.inject("TM1", sim::faults::replaceLine(2, "0000\n"));
    EXPECT_EQ(scip2ShowTime(link.port), -1);  // a time stamp of 5 characters
    EXPECT_EQ(link.port->state, STATE_TIME_ADJUST);
    // The call restores the state it found on entry. The failed call left time adjust there, so
    // success puts that back, not the state from before the failure.
    EXPECT_EQ(scip2ShowTime(link.port), 0);
    EXPECT_EQ(link.port->state, STATE_TIME_ADJUST);
    // Switching the laser on is what brings the handle out of the leftover state.
    EXPECT_EQ(scip2StartStoringScan(link.port), 0);
    EXPECT_EQ(link.port->state, STATE_LASER_ON);
}

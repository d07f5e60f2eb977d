// The command exchange against the simulated sensor: version check, echo
// and status rules, the end line, and a line that goes away.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "ConsoleCapture.h"
#include "SimLink.h"

using testsupport::ConsoleCapture;
namespace faults = sim::faults;

namespace {

// A handle on the simulator's line, as openPort() leaves it: version 0.
class Exchange : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(port, nullptr);
        port->version = 0;
        port->state = STATE_UNKNOWN;
    }
    testlink::SimLink link;
    sim::Sensor &sensor = link.sensor;
    tPort *&port = link.port;
};

TEST_F(Exchange, VersionZeroLetsBothVersionsThrough) {
    EXPECT_EQ(scipProtCheck(port, 1), 1);
    EXPECT_EQ(scipProtCheck(port, 2), 1);
    ConsoleCapture console;
    int scip2 = scipSendCmd(port, "VV\n", 2);
    skipReceiveBuf(port->stream);  // the version report that follows
    int scip1 = scipSendCmd(port, "V\n", 1);
    console.finish();
    EXPECT_EQ(scip2, 0);
    EXPECT_EQ(scip1, -2);  // sent; a SCIP2 sensor refuses it
    EXPECT_EQ(sensor.commands(), (std::vector<std::string>{"VV\n", "V\n"}));
}

struct VersionCase {
    int handleVersion;
    const char *cmd;
    int cmdVersion;
    const char *message;
};

TEST_F(Exchange, CommandOfTheOtherVersionIsRefusedUnsent) {
    const VersionCase cases[] = {
        {2, "V\n", 1, "INVALID VERSION SCIP COMMAND :\tThe sensor is not work in SCIP1 mode\n"},
        {1, "VV\n", 2, "INVALID VERSION SCIP COMMAND :\tThe sensor is not work in SCIP2 mode\n"},
    };
    for (const auto &c : cases) {
        port->version = c.handleVersion;
        EXPECT_EQ(scipProtCheck(port, c.cmdVersion), 0);
        ConsoleCapture console;
        EXPECT_EQ(scipSendCmd(port, c.cmd, c.cmdVersion), -2);
        console.finish();
        EXPECT_EQ(console.err(), c.message);
        EXPECT_EQ(console.out(), "");
    }
    EXPECT_TRUE(sensor.commands().empty());
}

struct StatusCase {
    std::string statusLine;
    int result;
};

TEST_F(Exchange, StatusLineDecidesTheResult) {
    // A number only where both status characters are digits: nothing else
    // can pass for a sensor's code or for one of the library's own.
    const StatusCase cases[] = {
        {"00P\n", 0},  {"0\n", 0},    {"02R\n", 2},    {"10\n", 10},  {"00Q\n", -2},
        {"0E\n", -2},  {"Ab\n", -2},  {"  7x\n", -2},  {"-3\n", -2},  {"-1\n", -2},
        {"0\r\n", -2}, {"3junk\n", -2}, {"3\n", -2},   {"99b\n", 99},
    };
    for (const auto &c : cases) {
        sensor.inject("VV", faults::statusLine(c.statusLine));
        ConsoleCapture console;
        EXPECT_EQ(scipSendCmd(port, "VV\n", 2), c.result) << c.statusLine;
        console.finish();
        // Every status line is shown; a failing one is reported and drained.
        EXPECT_EQ(console.out().rfind("status = " + c.statusLine, 0), 0u) << console.out();
        if (c.result == 0) {
            EXPECT_EQ(console.err(), "");
            skipReceiveBuf(port->stream);  // a version reply still has its data lines
        } else {
            EXPECT_EQ(console.err(), "STATUS CHECK FAILED : " + c.statusLine);
        }
    }
    // A SCIP1 status is one character: its one digit is the number.
    sensor.inject("V\n", faults::statusLine("3\n"));
    ConsoleCapture console;
    EXPECT_EQ(scipSendCmd(port, "V\n", 1), 3);
}

TEST_F(Exchange, FailingStatusIsShownOnBothStreamsAndTheLineDrained) {
    sensor.inject("BM", faults::status("02"));
    ConsoleCapture console;
    EXPECT_EQ(scipSendCmd(port, "BM\n", 2), 2);
    console.finish();
    EXPECT_EQ(console.out(), "status = 02R\n");  // the end line is dropped by the drain
    EXPECT_EQ(console.err(), "STATUS CHECK FAILED : 02R\n");
    // The line is at a command boundary again.
    ConsoleCapture next;
    EXPECT_EQ(scipSendCmd(port, "BM\n", 2), 0);
    EXPECT_EQ(scipReceiveResEnd(port), 0);
}

struct EchoCase {
    const char *name;
    sim::Fault fault;
    const char *err;
};

TEST_F(Exchange, EchoMustEqualTheCommandExactly) {
    const EchoCase cases[] = {
        {"other", faults::wrongEcho("BN\n"), "INVALID ECHO BACK :\tExp = BM\n\tRec = BN\n\n"},
        {"no line feed, cut by a pause", faults::cutLine(0, 2), "INVALID ECHO BACK :\tExp = BM\n\tRec = BM\n"},
        {"silence", faults::silence(), "NO ECHO BACK\n"},
        {"no status", faults::keepLines(1), "NO STATUS\n"},
    };
    for (const auto &c : cases) {
        sensor.inject("BM", c.fault);
        ConsoleCapture console;
        EXPECT_EQ(scipSendCmd(port, "BM\n", 2), -1) << c.name;
        console.finish();
        EXPECT_EQ(console.err(), c.err) << c.name;
        skipReceiveBuf(port->stream);
    }
}

TEST_F(Exchange, CommandOf80CharactersNeverMatchesItsEcho) {
    const std::string cmd = std::string(79, 'Q') + "\n";
    ConsoleCapture console;
    EXPECT_EQ(scipSendCmd(port, cmd.c_str(), 2), -1);
    console.finish();
    EXPECT_EQ(console.err().rfind("INVALID ECHO BACK :\tExp = " + cmd + "\tRec = " + std::string(79, 'Q') + "\n", 0),
              0u)
        << console.err();
}

TEST_F(Exchange, EndLineMustBeExactlyAnEmptyLine) {
    ConsoleCapture console;
    ASSERT_EQ(scipSendCmd(port, "BM\n", 2), 0);
    EXPECT_EQ(scipReceiveResEnd(port), 0);
    // A data line where the end line belongs: refused, the rest drained.
    ASSERT_EQ(scipSendCmd(port, "VV\n", 2), 0);
    console.finish();
    ConsoleCapture second;
    EXPECT_EQ(scipReceiveResEnd(port), -2);
    second.finish();
    EXPECT_EQ(second.err(), "This response is not the end code\n");
    EXPECT_NE(second.out().find("skipping receive buffer : "), std::string::npos);
    // Nothing comes at all: -1, silently.
    ConsoleCapture third;
    EXPECT_EQ(scipReceiveResEnd(port), -1);
    third.finish();
    EXPECT_EQ(third.out() + third.err(), "");
}

TEST_F(Exchange, UnpluggedLineFailsPromptlyAndStillCloses) {
    // Pulled right after the echo; what the host had not read yet is lost
    // with the line, so the echo may or may not have come.
    sensor.inject("VV", faults::unplugAfter(1));
    ConsoleCapture console;
    auto start = std::chrono::steady_clock::now();
    int first = scipSendCmd(port, "VV\n", 2);
    int second = scipSendCmd(port, "VV\n", 2);  // the line is gone: nothing can be written
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    console.finish();
    EXPECT_EQ(first, -1);
    EXPECT_EQ(second, -1);
    const std::string &err = console.err();
    EXPECT_TRUE(err.rfind("NO STATUS\n", 0) == 0 || err.rfind("NO ECHO BACK\n", 0) == 0) << err;
    EXPECT_NE(err.find("Could not send command : Input/output error\n"), std::string::npos) << err;
    EXPECT_LT(took, 5.0);
    EXPECT_EQ(closePort(port), 0);
    port = nullptr;
}

}  // namespace

namespace {

TEST(ExchangeStatus, AMalformedStatusIsNoRateChange) {
    // Status 3 means "already at that rate" on a sensor on USB; "3junk" is
    // no status 3, and neither are the library's own codes.
    for (const char *line : {"3junk\n", "-1\n", "-3\n"}) {
        testlink::SimLink link;  // the simulator moves to the new rate whatever its status says
        link.sensor.inject("SS", faults::statusLine(line));
        ConsoleCapture console;
        const int result = scip2SetComSpeed(link.port, 57600);
        console.finish();
        EXPECT_EQ(result, -2) << line << console.out() << console.err();
        EXPECT_EQ(link.hostSpeed(), static_cast<int>(bitrate(19200))) << line;
    }
}

}  // namespace

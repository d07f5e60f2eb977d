// A sensor left measuring by a program that died: the simulator runs as a
// process of its own, a first process starts a measurement on its line and
// exits without stopping it, and then the library (in this process) or the
// rangefinder program connects. Connecting has to stop what still runs and
// leave a handle whose next scan is the scene, never a block of the old
// measurement taken for a reply.
#include "ChildProcess.h"
#include "ConsoleCapture.h"
#include "RawLine.h"
#include "SimSensor.h"
#include "Text.h"
#include "ToolProcess.h"
#include "scip.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

using testsupport::ChildProcess;
using testsupport::ConsoleCapture;

namespace {

constexpr int kRate = 19200;
constexpr int kFirst = 44, kLast = 725;
constexpr auto kChildBound = std::chrono::seconds(20);

// What the dead program left running, on which kind of simulated sensor.
struct Leftover {
    const char *name;
    std::vector<std::string> simArgs;
    int protocol;
    int rate;                           // the sensor's, and the first process's
    std::vector<std::string> commands;  // what the first process sent, each a line
    int idleMs;                         // the sensor left alone before the next program connects
};

void PrintTo(const Leftover &l, std::ostream *os) { *os << l.name; }

const Leftover kLeftovers[] = {
    // Endless, at the line's real speed: a block follows the last one at once.
    {"EndlessMdPaced", {"--pace", "--scan-period", "0"}, 2, 19200, {"MD0044072501000"}, 0},
    // The same at the sensor's fastest rate, which the full detection tries last.
    {"EndlessMdPacedAt115200", {"--pace", "--bitrate", "115200", "--scan-period", "0"}, 2, 115200, {"MD0044072501000"}, 0},
    // Endless, as fast as the pty takes it: the line is full when the host opens it.
    {"EndlessMsFlooding", {"--scan-period", "0"}, 2, 19200, {"MS0100060002000"}, 0},
    // Endless with pauses between the blocks, which pile up while nobody reads.
    {"EndlessMdEvery100ms", {"--scan-period", "100"}, 2, 19200, {"MD0000076801000"}, 500},
    // Finite, but still sending when the next program connects.
    {"FiniteMdPaced", {"--pace", "--scan-period", "0"}, 2, 19200, {"MD0000076801050"}, 200},
    // SCIP1 has no endless measurement: the laser on and scans asked for one
    // after another, their replies still on their way.
    {"Scip1ScansPaced", {"--pace", "--protocol", "1"}, 1, 19200, {"L1", "G00076801", "G00076801"}, 0},
};

// The first process: opens the line with the raw helpers, sends its
// commands, waits until the sensor answers, and exits with the line as it is.
int leaveMeasuring(const std::string &path, int rate, const std::vector<std::string> &commands) {
    const int fd = testsupport::openRawLine(path, {rate, false, 20});
    for (const std::string &command : commands) {
        const std::string line = command + "\n";
        if (write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return 2;
    }
    // Some of the answer has come: the sensor is at work when the process ends.
    // A read returns what has come; two seconds of silence end the wait.
    char buf[512];
    size_t got = 0;
    for (ssize_t n = 1; n > 0 && got < sizeof buf; got += static_cast<size_t>(n > 0 ? n : 0))
        n = read(fd, buf, sizeof buf - got);
    return got >= sizeof buf ? 0 : 3;
}

class LeftMeasuring : public ::testing::TestWithParam<Leftover> {
protected:
    void SetUp() override {
        const Leftover &l = GetParam();
        sim_ = std::make_unique<tooltest::SimProcess>(l.simArgs);
        ASSERT_FALSE(sim_->path().empty()) << "the simulator printed no device";
    }

    const std::string &path() const { return sim_->path(); }

    // A fresh first process leaves the sensor at work.
    void leaveSensorMeasuring() {
        const std::string device = path();
        const Leftover &l = GetParam();
        ChildProcess first([&] { return leaveMeasuring(device, l.rate, l.commands); });
        const testsupport::ExitStatus status = first.finish(kChildBound);
        ASSERT_EQ(status.code, 0) << "the first process did not see the sensor answer: " << status;
        usleep(static_cast<useconds_t>(l.idleMs) * 1000);
    }

    std::unique_ptr<tooltest::SimProcess> sim_;
};

// True if nothing reaches the host for this long: a measurement still
// running would send within a few milliseconds.
bool lineStaysQuiet(tPort *port, int ms) {
    pollfd p{fileno(port->stream), POLLIN, 0};
    return poll(&p, 1, ms) == 0;
}

// The scene through the handle, as a single scan in the handle's protocol.
void expectSceneScan(tPort *port) {
    int count = 0;
    if (port->version == 1) {
        int *scan = scip1GetScan(port, kFirst, kLast, 1, &count);
        ASSERT_NE(scan, nullptr);
        EXPECT_EQ(std::vector<int>(scan, scan + count), sim::Sensor::sceneRanges(kFirst, kLast, 1, 2));
        scip1FreeScan(scan);
        return;
    }
    ASSERT_EQ(scip2StartStoringScan(port), 0);
    int *scan = scip2GetScan(port, kFirst, kLast, 1, ENC_3CHAR, &count);
    ASSERT_NE(scan, nullptr);
    EXPECT_EQ(std::vector<int>(scan, scan + count), sim::Sensor::sceneRanges(kFirst, kLast, 1, 3));
    free(scan);
    EXPECT_EQ(scip2StopStoringScan(port), 0);
}

// One way of connecting, and what it must say.
struct Connect {
    const char *name;
    tPort *(*open)(const char *device, int rate, int protocol);
    bool scip2Only;
    bool quick;   // a quick probe: it must not fall back to the full detection
    bool hinted;  // given the sensor's rate: no other rate is tried
};

const Connect kConnects[] = {
    {"scipConnectFast with the hint",
     [](const char *d, int rate, int protocol) { return scipConnectFast(d, rate, protocol); }, false, true, true},
    {"scipConnectFast with the other protocol's hint",
     [](const char *d, int rate, int protocol) { return scipConnectFast(d, rate, 3 - protocol); }, false, true, true},
    {"scipConnectFast without a hint", [](const char *d, int, int) { return scipConnectFast(d, 0, 0); }, false, true,
     false},
    {"scipConnect", [](const char *d, int, int) { return scipConnect(d); }, true, false, false},
    {"scipConnect2", [](const char *d, int, int) { return scipConnect2(d); }, false, false, false},
};

TEST_P(LeftMeasuring, TheLibraryConnectsStopsItAndScansTheScene) {
    const Leftover &l = GetParam();
    const std::string at = std::to_string(l.rate) + " bps";
    for (const Connect &c : kConnects) {
        if (c.scip2Only && l.protocol != 2) continue;
        SCOPED_TRACE(c.name);
        leaveSensorMeasuring();
        ConsoleCapture console;
        tPort *port = c.open(path().c_str(), l.rate, l.protocol);
        console.finish();
        ASSERT_NE(port, nullptr) << console.out() << console.err();
        EXPECT_EQ(port->version, l.protocol);
        EXPECT_EQ(port->state, l.protocol == 1 ? STATE_LASER_ON : STATE_LASER_OFF);
        EXPECT_EQ(getBitrate(fileno(port->stream)), bitrate(l.rate));
        if (c.quick) {
            // Stopped at the sensor's rate, and connected there.
            const std::string stopped = "Measurement blocks on the line; sending QT at " + at + "\n" +
                                        "Quick probe in SCIP2 at " + at + " ...\n" + "Connected at " + at +
                                        " in SCIP2\n\n";
            if (l.protocol == 2) {
                EXPECT_TRUE(tooltest::contains(console.out(), stopped)) << console.out();
            } else {
                EXPECT_TRUE(tooltest::contains(console.out(), "Connected at " + at + " in SCIP1\n\n")) << console.out();
                EXPECT_FALSE(tooltest::contains(console.out(), "QT")) << console.out();
            }
            EXPECT_FALSE(tooltest::contains(console.out(), "No answer to the quick probes")) << console.out();
        }
        if (c.hinted) {
            for (const char *other : {"19200 bps", "57600 bps", "115200 bps"}) {
                if (at == other) continue;
                EXPECT_FALSE(tooltest::contains(console.out(), other)) << console.out();
            }
            EXPECT_EQ(console.err(), "");
        }
        EXPECT_TRUE(lineStaysQuiet(port, 300)) << "the old measurement still runs\n" << console.out();
        expectSceneScan(port);
        EXPECT_EQ(closePort(port), 0);
    }
}

// The program as a user runs it after the crash: its scan is the scene, and
// its report comes whole.
TEST_P(LeftMeasuring, TheProgramScansAndReportsRightAfter) {
    const Leftover &l = GetParam();
    leaveSensorMeasuring();
    const tooltest::RunResult scan = tooltest::runTool({"scan", path(), "--format", "csv"});
    ASSERT_EQ(scan.exitCode, 0) << scan.err;
    EXPECT_EQ(tooltest::csvRanges(scan.out), sim::Sensor::sceneRanges(kFirst, kLast, 1, l.protocol == 1 ? 2 : 3));
    EXPECT_FALSE(tooltest::contains(scan.err, "no quick probe answered")) << scan.err;

    leaveSensorMeasuring();
    const tooltest::RunResult info = tooltest::runTool({"info", path()});
    ASSERT_EQ(info.exitCode, 0) << info.err;
    EXPECT_TRUE(tooltest::contains(info.out, "protocol: SCIP" + std::string(l.protocol == 1 ? "1.1" : "2.0")))
        << info.out;
    EXPECT_TRUE(tooltest::contains(info.out, "VEND:Example Sensors")) << info.out;
    EXPECT_FALSE(tooltest::contains(info.err, "no quick probe answered")) << info.err;
    EXPECT_FALSE(tooltest::contains(info.out + info.err, "STATUS CHECK FAILED")) << info.out << info.err;
    if (l.protocol == 2) {
        EXPECT_TRUE(tooltest::contains(info.out, "MESM:Idle")) << info.out;
    }
}

// A sensor that answered the version request between two blocks: the reply
// is clean and the next block follows at once. Seen only after the reply.
TEST(LeftMeasuringProbe, ABlockRightAfterTheVersionReplyIsStoppedToo) {
    sim::Sensor sensor;
    sensor.inject("VV", [](sim::Lines &reply) {
        reply.push_back("MD0044072501000\n");
        reply.push_back("99b\n");
    });
    sensor.start();
    ConsoleCapture console;
    tPort *port = scipConnectFast(sensor.path().c_str(), kRate, 2);
    console.finish();
    ASSERT_NE(port, nullptr) << console.out() << console.err();
    EXPECT_EQ(console.out(), "Quick probe in SCIP2 at 19200 bps ...\n"
                             "Measurement blocks on the line; sending QT at 19200 bps\n"
                             "Quick probe in SCIP2 at 19200 bps ...\n"
                             "Connected at 19200 bps in SCIP2\n\n");
    EXPECT_EQ(console.err(), "");
    EXPECT_EQ(sensor.commands(), (std::vector<std::string>{"VV\n", "QT\n", "VV\n", "QT\n"}));
    EXPECT_EQ(port->state, STATE_LASER_OFF);
    expectSceneScan(port);
    EXPECT_EQ(closePort(port), 0);
}

INSTANTIATE_TEST_SUITE_P(Leftovers, LeftMeasuring, ::testing::ValuesIn(kLeftovers),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace

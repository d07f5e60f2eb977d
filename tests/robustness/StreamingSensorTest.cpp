// A sensor still streaming a continuous measurement that an earlier program
// started and never stopped: connecting must end, and once the stream is
// stopped the handle must work.
#include "CallCost.h"
#include "EndlessSender.h"
#include "PtyPeer.h"
#include "SimLink.h"
#include "SimSensor.h"
#include "scip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using robust::CallCost;
using robust::kHangBoundSeconds;
using robust::measureCall;

namespace {

constexpr int kFirst = 0, kLast = 768;

sim::Config streamingSensor() {
    sim::Config config;
    config.endlessOnZeroScans = true;
    config.pace = true;  // a real line: the stream never pauses, but is not a flood either
    return config;
}

// An earlier program asks for an endless measurement through the library
// and exits without stopping it (nor closing the handle properly).
void abandonedMeasurement(const std::string &path) {
    tPort *port = openPort(path.c_str(), 19200);
    ASSERT_NE(port, nullptr);
    port->version = 2;
    int count = 0;
    int **scans = scip2MeasureScan(port, kFirst, kLast, 1, 0, 0, ENC_3CHAR, &count);
    ASSERT_NE(scans, nullptr);
    scip2FreeScan(scans, 0);
    fclose(port->stream);
    free(port);
}

// Or someone typed the command straight onto the line.
void typedMeasurement(const std::string &path) {
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    tPort probe{};
    probe.stream = fdopen(fd, "r+");
    ASSERT_NE(probe.stream, nullptr);
    ASSERT_EQ(setupPort(fd, 19200), 0);
    const char line[] = "MD0000076801000\n";
    ASSERT_EQ(write(fd, line, sizeof line - 1), static_cast<ssize_t>(sizeof line - 1));
    fclose(probe.stream);
}

struct Start {
    const char *name;
    std::function<void(const std::string &)> leaveStreaming;
};

}  // namespace

TEST(StreamingSensor, ConnectingEndsAndTheHandleWorksAfterStopping) {
    const Start starts[] = {{"abandoned by a program", abandonedMeasurement},
                            {"typed onto the line", typedMeasurement}};
    for (const Start &s : starts) {
        SCOPED_TRACE(s.name);
        sim::Sensor sensor(streamingSensor());
        sensor.start();
        s.leaveStreaming(sensor.path());
        // Wait until the stream really runs.
        for (int i = 0; i < 100 && sensor.sentScans().empty(); ++i) usleep(50000);
        ASSERT_FALSE(sensor.sentScans().empty()) << "the sensor never started streaming";

        tPort *port = nullptr;
        CallCost cost = measureCall([&] { port = scipConnect(sensor.path().c_str()); });
        EXPECT_LT(cost.wallSeconds, kHangBoundSeconds);
        ASSERT_NE(port, nullptr) << "no handle for a streaming sensor";
        EXPECT_EQ(scip2StopStoringScan(port), 0);
        ASSERT_EQ(scip2StartStoringScan(port), 0);
        int count = 0;
        int *scan = scip2GetScan(port, kFirst, kLast, 1, ENC_3CHAR, &count);
        ASSERT_NE(scan, nullptr);
        EXPECT_EQ(std::vector<int>(scan, scan + count), sim::Sensor::sceneRanges(kFirst, kLast, 1, 3));
        free(scan);
        EXPECT_EQ(closePort(port), 0);
    }
}

// The drain's "QT" goes only to a sensor that is streaming, and the handle
// then knows that the laser is off.
TEST(StreamingSensor, ADrainThatMeetsBlocksStopsThemAndTheHandleSaysLaserOff) {
    // Blocks of a measurement nobody stopped stand where a scan's reply
    // belongs: the exchange drains, recognises them, and stops them.
    testsupport::PtyPeer peer;
    tPort *port = nullptr;
    robust::quietly([&] { port = openPort(peer.path().c_str(), 19200); });
    ASSERT_NE(port, nullptr);
    port->version = 2;
    port->state = STATE_LASER_ON;
    const std::string stamp = "0000" + std::string(1, sim::checkChar("0000")) + "\n";
    std::string block = "MD0000076801000\n99b\n" + stamp;
    for (int i = 0; i < 37; ++i) block += testlink::scip2DataLine(std::vector<int>(21, 3000), 3);
    block += "\n";
    int *scan = nullptr;
    bool stopSeen = false;
    {
        robust::EndlessSender sensor(peer, {[](const std::string &) { return std::string(); }, block, 0, 20, true});
        int count = 0;
        robust::quietly([&] { scan = scip2GetScan(port, kFirst, kLast, 1, ENC_3CHAR, &count); });
        stopSeen = sensor.stopSeen();
    }
    EXPECT_EQ(scan, nullptr);
    free(scan);
    EXPECT_TRUE(stopSeen);
    EXPECT_EQ(port->state, STATE_LASER_OFF);
    robust::quietly([&] { closePort(port); });
}

TEST(StreamingSensor, ALongButFiniteReplyAtASlowRateIsNotStopped) {
    // A full turn of three-character values at 9600 bps: 3.3 s on the line,
    // longer than a drain of a few seconds would wait. Its echo is wrong,
    // so the exchange drains the rest of it.
    testsupport::PtyPeer peer;
    tPort *port = nullptr;
    robust::quietly([&] { port = openPort(peer.path().c_str(), 9600); });
    ASSERT_NE(port, nullptr);
    port->version = 2;
    port->state = STATE_LASER_ON;
    peer.receive(50);
    std::string data;
    for (int i = 0; i < 48; ++i) {
        const std::string text(64, '0');
        data += text + sim::checkChar(text) + "\n";
    }
    const std::string reply = "GD0000102301\n00P\n0000" + std::string(1, sim::checkChar("0000")) + "\n" + data + "\n";
    constexpr double kBitsPerByte = 10, kRate = 9600;
    std::thread line([&] {
        // Paced like the line: one character every 10/9600 s.
        const size_t chunk = 48;
        for (size_t at = 0; at < reply.size(); at += chunk) {
            peer.send(reply.substr(at, chunk));
            usleep(static_cast<useconds_t>(chunk * kBitsPerByte / kRate * 1e6));
        }
    });
    int count = 0;
    int *scan = nullptr;
    robust::quietly([&] { scan = scip2GetScan(port, kFirst, kLast, 1, ENC_3CHAR, &count); });
    line.join();
    EXPECT_EQ(scan, nullptr);  // the echo did not fit
    free(scan);
    const std::string written = peer.receive(200);
    EXPECT_EQ(written.find("QT"), std::string::npos) << "a sensor sending a finite reply was told to stop";
    EXPECT_EQ(port->state, STATE_LASER_ON);
    robust::quietly([&] { closePort(port); });
}

// `rangefinder view` on a host of a test network of its own: a viewer
// behind a slow link keeps getting scans while a viewer whose link is cut
// off is dropped, and the end reaches the slow one. The viewers are a
// Python client of the standard library's (ws_viewer.py) on other hosts.
#include "ChildProcess.h"
#include "NetLab.h"

#include <SimSensor.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>

namespace {

using namespace std::chrono_literals;
using testsupport::ChildProcess;
using testsupport::NetLab;

constexpr auto kWait = 30s;  // generous: only there to catch a hang

// Lines of a child, read as they come, counted by their first word.
size_t linesStarting(const std::string &out, const std::string &word) {
    size_t count = 0, at = 0;
    while ((at = out.find(word, at)) != std::string::npos) {
        if (at == 0 || out[at - 1] == '\n') ++count;
        at += word.size();
    }
    return count;
}

TEST(ViewOnANetwork, ACutOffViewerIsDroppedWhileOneBehindASlowLinkGoesOn) {
    const std::string why = NetLab::unavailable();
    if (!why.empty()) GTEST_SKIP() << "no test networks: " << why;
    NetLab lab(3, {{2, "150"}});  // host 2: 300 ms there and back
    sim::Config config;
    config.scanPeriodMs = 25;
    sim::Sensor sensor(config);
    sensor.start();

    testsupport::ChildOptions quiet;
    quiet.unsetEnv = {"HOME", "XDG_CACHE_HOME"};
    ChildProcess view(lab.on(1, {RF_TOOL_PATH, "view", sensor.path(), "--bind", lab.address(1), "--port", "8080"}),
                      quiet);
    const std::string url = view.readLine(kWait).value_or("");
    ASSERT_EQ(url, "http://" + lab.address(1) + ":8080/") << view.err();
    const std::string host = lab.address(1) + ":8080";

    auto viewer = [&](int on) { return std::make_unique<ChildProcess>(lab.on(on, {PYTHON3, WS_VIEWER, host, "60"})); };
    std::unique_ptr<ChildProcess> slow = viewer(2), cutOff = viewer(3);
    ASSERT_TRUE(slow->waitUntil([](const std::string &out) { return linesStarting(out, "scan") >= 3; }, kWait))
        << slow->out();
    ASSERT_TRUE(cutOff->waitUntil([](const std::string &out) { return linesStarting(out, "scan") >= 3; }, kWait))
        << cutOff->out();
    EXPECT_EQ(slow->out().rfind("HTTP/1.1 101", 0), 0u);

    lab.cut(3);
    const auto cutAt = std::chrono::steady_clock::now();
    bool dropped = false;
    while (!dropped && std::chrono::steady_clock::now() - cutAt < kWait) {
        dropped = view.err().find("is dropped (1 so far)") != std::string::npos;
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(dropped) << view.err();
    // The slow viewer went on, and goes on after the drop: it is not taken
    // for one that does not read.
    const size_t atDrop = linesStarting(slow->out(), "scan");
    ASSERT_TRUE(
        slow->waitUntil([&](const std::string &out) { return linesStarting(out, "scan") >= atDrop + 5; }, kWait))
        << slow->out();
    EXPECT_EQ(view.err().find("(2 so far)"), std::string::npos) << view.err();

    // Ctrl-C: the slow viewer hears of the end through its link.
    const testsupport::ExitStatus status = view.stop(SIGINT, kWait);
    EXPECT_EQ(status.code, 0) << view.err();
    ASSERT_TRUE(
        slow->waitUntil([](const std::string &out) { return out.find("\nclosed") != std::string::npos; }, kWait));
    EXPECT_NE(slow->out().find("ended {\"kind\":\"ended\""), std::string::npos) << slow->out();
}

}  // namespace

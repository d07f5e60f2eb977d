// `rangefinder view` under viewers that misbehave, against a simulated
// sensor in this process, through the tests' own WebSocket client: one
// that stops reading, hundreds at once, requests that never finish, a page
// of another site under a name of its own, frames that break the rules.
#include "ChildProcess.h"
#include "RawClient.h"
#include "ScanBytes.h"

#include <SimSensor.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <poll.h>
#include <thread>

namespace {

using namespace viewtest;
using namespace std::chrono_literals;

constexpr int kFirst = 44, kLast = 725;
constexpr auto kProgramWait = 20s;  // generous: only there to catch a hang

// The program in the background, its messages gathered as they come.
class ViewProcess {
public:
    explicit ViewProcess(const std::vector<std::string> &args) : process_(argv(args), options()) {
        const std::string url = process_.readLine(kProgramWait).value_or("");
        const std::string prefix = "http://127.0.0.1:";
        if (url.rfind(prefix, 0) == 0) port_ = std::stoi(url.substr(prefix.size()));
    }
    int port() const { return port_; }
    pid_t pid() const { return process_.pid(); }
    std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
    const std::string &messages() { return process_.err(); }
    // Waits (bounded) until its messages hold the text.
    bool waitForMessage(const std::string &text, double seconds) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(int(seconds * 1000));
        while (messages().find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }
    testsupport::ExitStatus stop(int signal, std::chrono::milliseconds bound) { return process_.stop(signal, bound); }

private:
    static std::vector<std::string> argv(const std::vector<std::string> &args) {
        // RF_TOOL runs another build of the program against these tests.
        const char *tool = std::getenv("RF_TOOL");
        std::vector<std::string> all{tool != nullptr ? tool : RF_TOOL_PATH, "view", "--port", "0"};
        all.insert(all.end(), args.begin(), args.end());
        return all;
    }
    static testsupport::ChildOptions options() {
        testsupport::ChildOptions child;
        child.unsetEnv = {"HOME", "XDG_CACHE_HOME"};
        return child;
    }
    testsupport::ChildProcess process_;
    int port_ = 0;
};

sim::Config sensorEvery(double periodMs) {
    sim::Config config;
    config.endlessOnZeroScans = true;
    config.scanPeriodMs = periodMs;
    return config;
}

// A viewer that opened its WebSocket and took the sensor's reports.
std::unique_ptr<RawClient> openViewer(const ViewProcess &view, int receiveBuffer = 0) {
    auto viewer = std::make_unique<RawClient>(view.port(), receiveBuffer);
    EXPECT_EQ(viewer->handshake("/scans", view.host(), upgradeFields()), "HTTP/1.1 101 Switching Protocols");
    std::optional<Frame> info = viewer->next();
    EXPECT_TRUE(info && info->opcode == 0x1 && info->payload.find("\"kind\":\"info\"") != std::string::npos);
    return viewer;
}

// A viewer on a thread of its own that takes every scan it is sent and
// asks for the next, as the page does.
class ReadingViewer {
public:
    explicit ReadingViewer(const ViewProcess &view) : client_(openViewer(view)) {
        thread_ = std::thread([this] {
            while (!stop_) {
                std::optional<Frame> scan = client_->nextBinary(1);
                if (!scan) continue;
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    scans_.push_back(scan->payload);
                }
                client_->sendText("ready");
            }
        });
    }
    ~ReadingViewer() {
        stop_ = true;
        thread_.join();
    }
    size_t count() {
        std::lock_guard<std::mutex> lock(mutex_);
        return scans_.size();
    }
    // Waits (bounded) until it has taken more than `n` scans.
    bool waitBeyond(size_t n) {
        for (int i = 0; i < 2000 && count() <= n; ++i) std::this_thread::sleep_for(10ms);
        return count() > n;
    }
    std::vector<std::string> scans() {
        std::lock_guard<std::mutex> lock(mutex_);
        return scans_;
    }

private:
    std::unique_ptr<RawClient> client_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<std::string> scans_;
    std::thread thread_;
};

constexpr const char *kFoxglove = "foxglove.websocket.v1";

// A Foxglove client subscribed to the scans (it takes what the view
// offers first: its info and the channel).
std::unique_ptr<RawClient> openFoxgloveClient(const ViewProcess &view, int receiveBuffer = 0) {
    auto client = std::make_unique<RawClient>(view.port(), receiveBuffer);
    EXPECT_EQ(client->handshake("/", view.host(), upgradeFields("", kFoxglove)), "HTTP/1.1 101 Switching Protocols");
    EXPECT_NE(client->replyHead().find("Sec-WebSocket-Protocol: foxglove.websocket.v1"), std::string::npos);
    for (const char *op : {"serverInfo", "advertise"}) {
        std::optional<Frame> text = client->next();
        EXPECT_TRUE(text && text->payload.find(std::string("\"op\":\"") + op) != std::string::npos) << op;
    }
    client->sendText(R"({"op":"subscribe","subscriptions":[{"id":1,"channelId":1}]})");
    return client;
}

// A viewer that never reads what it is sent: a page that keeps saying
// "ready", or a Foxglove client subscribed to the scans.
class StalledViewer {
public:
    StalledViewer(const ViewProcess &view, bool foxglove)
        : client_(foxglove ? openFoxgloveClient(view, 4096) : openViewer(view, 4096)) {
        if (foxglove) return;
        thread_ = std::thread([this] {
            while (!stop_ && client_->sendText("ready")) std::this_thread::sleep_for(5ms);
        });
    }
    ~StalledViewer() { stopAsking(); }
    void stopAsking() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    RawClient &client() { return *client_; }

private:
    std::unique_ptr<RawClient> client_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

class StalledViewers : public ::testing::TestWithParam<bool> {};

TEST_P(StalledViewers, AViewerThatStopsReadingIsDroppedAndHoldsUpNoOne) {
    sim::Sensor sensor(sensorEvery(0));  // as fast as the line goes
    sensor.start();
    ViewProcess view({sensor.path()});
    ASSERT_GT(view.port(), 0);
    ReadingViewer good(view);
    ASSERT_TRUE(good.waitBeyond(10));
    size_t before, atDrop;
    {
        StalledViewer stalled(view, GetParam());
        before = good.count();
        ASSERT_TRUE(view.waitForMessage("is dropped (1 so far)", 30)) << view.messages();
        atDrop = good.count();
        stalled.stopAsking();
        EXPECT_TRUE(stalled.client().waitForClose()) << "the dropped viewer's connection stays open";
    }
    // The good viewer was served all along: while the other one filled its
    // buffers (thousands of scans at this sensor's pace) and after.
    EXPECT_GT(atDrop - before, 50u);
    ASSERT_TRUE(good.waitBeyond(atDrop + 50));
    const std::vector<std::string> scans = good.scans();
    for (size_t i = 1; i < scans.size(); ++i) ASSERT_GT(sequenceOf(scans[i]), sequenceOf(scans[i - 1])) << i;
    EXPECT_EQ(lostOf(scans.back()), 0u) << "the measurement lost blocks";
    EXPECT_EQ(valuesOf(scans.back()), sim::Sensor::sceneRanges(kFirst, kLast, 1, 3));

    // Ctrl-C while a viewer is stalled ends the program.
    StalledViewer another(view, GetParam());
    ASSERT_TRUE(good.waitBeyond(good.count() + 20));
    const testsupport::ExitStatus status = view.stop(SIGINT, kProgramWait);
    EXPECT_FALSE(status.overran) << "SIGINT did not end the program";
    EXPECT_EQ(status.code, 0) << view.messages();
}

INSTANTIATE_TEST_SUITE_P(Kinds, StalledViewers, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) { return info.param ? "Foxglove" : "Page"; });

TEST(ViewLimits, HundredsOfViewersAtOnceAndAClearRefusalPastTheLimit) {
    sim::Sensor sensor(sensorEvery(20));
    sensor.start();
    ViewProcess view({sensor.path()});
    ASSERT_GT(view.port(), 0);
    const std::vector<int> scene = sim::Sensor::sceneRanges(kFirst, kLast, 1, 3);
    std::vector<std::unique_ptr<RawClient>> viewers;
    for (int i = 0; i < 200; ++i) viewers.push_back(openViewer(view));
    // All of them open together, each served scan after scan.
    for (int round = 0; round < 2; ++round) {
        for (size_t i = 0; i < viewers.size(); ++i) {
            std::optional<Frame> scan = viewers[i]->nextBinary();
            ASSERT_TRUE(scan) << "viewer " << i << " got no scan in round " << round;
            EXPECT_EQ(valuesOf(scan->payload), scene);
        }
        for (auto &viewer : viewers) viewer->sendText("ready");
    }
    // Up to the limit, then one more is told why it is refused.
    while (viewers.size() < 500) viewers.push_back(openViewer(view));
    RawClient refused(view.port());
    EXPECT_EQ(refused.handshake("/scans", view.host(), upgradeFields()), "HTTP/1.1 503 Service Unavailable");
    EXPECT_NE(refused.replyBody().find("at most 500 viewers"), std::string::npos);
    RawClient alsoRefused(view.port());
    EXPECT_EQ(alsoRefused.handshake("/", view.host(), upgradeFields("", kFoxglove)),
              "HTTP/1.1 503 Service Unavailable");
    // A place that comes free is taken again.
    viewers.pop_back();
    bool admitted = false;
    for (int attempt = 0; attempt < 100 && !admitted; ++attempt) {
        RawClient next(view.port());
        admitted = next.handshake("/scans", view.host(), upgradeFields()) == "HTTP/1.1 101 Switching Protocols";
        if (!admitted) std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(admitted);
    viewers.clear();
    EXPECT_EQ(view.stop(SIGINT, kProgramWait).code, 0) << view.messages();
}

bool stillOpen(RawClient &client) {
    // Readable means the server closed it (the half-sent request got no reply).
    return !client.waitForClose(0);
}

TEST(ViewLimits, HalfSentRequestsNeitherLockOutANewViewerNorStayForEver) {
    sim::Sensor sensor(sensorEvery(20));
    sensor.start();
    ViewProcess view({sensor.path()});
    ASSERT_GT(view.port(), 0);
    std::vector<std::unique_ptr<RawClient>> halfSent;
    for (int i = 0; i < 300; ++i) {
        halfSent.push_back(std::make_unique<RawClient>(view.port()));
        ASSERT_TRUE(halfSent.back()->send("GET / HTTP/1.1\r\nHost: " + view.host() + "\r\n"));
    }
    std::unique_ptr<RawClient> viewer = openViewer(view);
    ASSERT_TRUE(viewer->nextBinary());
    // It was served while most of them still wait: not by their time running out.
    size_t open = 0;
    for (auto &client : halfSent) open += stillOpen(*client);
    EXPECT_GE(open, 200u);
    // Their time does run out.
    EXPECT_TRUE(halfSent.back()->waitForClose(30));
    EXPECT_EQ(view.stop(SIGINT, kProgramWait).code, 0) << view.messages();
}

TEST(ViewLimits, OnlyNamesOfThisServerAreAnswered) {
    ViewProcess view({"--allow-host", "robot.example", "--allow-origin", "https://app.example"});
    ASSERT_GT(view.port(), 0);
    const std::string port = std::to_string(view.port());
    struct Case {
        std::string path, host, fields;
        const char *status;
    };
    const Case cases[] = {
        // A page of another site, its name pointed at this machine.
        {"/scans", "evil.example:" + port, upgradeFields("http://evil.example:" + port), "421"},
        {"/", "evil.example:" + port, "", "421"},
        {"/", "evil.example:" + port, upgradeFields("", "foxglove.websocket.v1"), "421"},
        // A page of another site under this server's name.
        {"/scans", "127.0.0.1:" + port, upgradeFields("http://evil.example:" + port), "403"},
        {"/", "127.0.0.1:" + port, upgradeFields("http://evil.example:" + port, kFoxglove), "403"},
        // This server's own names, and the one allowed; the origin allowed.
        {"/scans", "127.0.0.1:" + port, upgradeFields("http://127.0.0.1:" + port), "101"},
        {"/scans", "localhost:" + port, upgradeFields("http://localhost:" + port), "101"},
        {"/scans", "robot.example:" + port, upgradeFields("http://robot.example:" + port), "101"},
        {"/", "robot.example:" + port, "", "200"},
        {"/", "127.0.0.1:" + port, upgradeFields("https://app.example", kFoxglove), "101"},
        {"/scans", "127.0.0.1:" + port, upgradeFields("https://app.example"), "101"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.host + c.path + " " + c.fields);
        RawClient client(view.port());
        const std::string status = client.handshake(c.path, c.host, c.fields);
        EXPECT_EQ(status.substr(9, 3), c.status) << status;
        if (std::string(c.status) == "101") {
            std::optional<Frame> info = client.next();
            const bool foxglove = c.fields.find(kFoxglove) != std::string::npos;
            EXPECT_TRUE(info && info->payload.find(foxglove ? "\"op\":\"serverInfo\"" : "\"kind\":\"info\"") !=
                                    std::string::npos);
        } else if (std::string(c.status) != "200") {
            // Refused: no scan, no report, and the connection ends.
            EXPECT_EQ(client.replyBody().find("\"kind\""), std::string::npos);
            EXPECT_TRUE(client.waitForClose());
        }
    }
    // The user learns what would admit the page refused.
    EXPECT_TRUE(view.waitForMessage("--allow-origin \"http://evil.example:" + port + "\" admits it", 10))
        << view.messages();
    EXPECT_EQ(view.stop(SIGINT, kProgramWait).code, 0) << view.messages();
}

// The most memory the process has had mapped, from /proc.
long vmPeakKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmPeak:", 0) == 0) return std::stol(line.substr(7));
    return -1;
}

TEST(ViewLimits, FramesThatBreakTheRulesCloseTheirConnectionAndNothingElse) {
    ViewProcess view({});
    ASSERT_GT(view.port(), 0);
    const std::string gigantic =
        RawClient::claimedLength(1500000000ull) + std::string("\x01\x02\x03\x04", 4) + std::string(1000, 'x');
    struct Case {
        const char *what;
        std::string frame;
        uint16_t code;
    };
    const Case cases[] = {
        {"a frame claiming 1.5 GB", gigantic, 1009},
        {"a text of 64 KiB", RawClient::frame(0x1, std::string(65536, 'r')), 1009},
        {"unmasked", RawClient::frame(0x1, "ready", true, false), 1002},
        {"RSV bits", RawClient::frame(0x1, "ready", true, true, 4), 1002},
        {"a ping of 126 bytes", RawClient::frame(0x9, std::string(126, 'p')), 1002},
        {"a fragmented ping", RawClient::frame(0x9, "p", false), 1002},
        {"a close of its own", RawClient::frame(0x8, std::string("\x03\xe8", 2)), 1000},
    };
    // Measured once the program has served a viewer, so that its threads'
    // memory pools are in the figure.
    std::unique_ptr<RawClient> first = openViewer(view);
    ASSERT_TRUE(first->nextBinary());
    const long peakBefore = vmPeakKiB(view.pid());
    ASSERT_GT(peakBefore, 0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<RawClient> viewer = openViewer(view);
        ASSERT_TRUE(viewer->nextBinary());
        ASSERT_TRUE(viewer->send(c.frame));
        std::optional<Frame> reply;
        do reply = viewer->next();
        while (reply && reply->opcode != 0x8);
        ASSERT_TRUE(reply) << "no close frame came";
        EXPECT_EQ(reply->closeCode(), c.code);
        EXPECT_TRUE(viewer->waitForClose());
    }
    // Nothing was reserved for the frame's claim (a sixth of it would show).
    EXPECT_LT(vmPeakKiB(view.pid()) - peakBefore, 256 * 1024);
    // And the program serves on.
    std::unique_ptr<RawClient> viewer = openViewer(view);
    EXPECT_TRUE(viewer->nextBinary());
    EXPECT_EQ(view.stop(SIGINT, kProgramWait).code, 0) << view.messages();
}

}  // namespace

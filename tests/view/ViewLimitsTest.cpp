// `rangefinder view` under viewers that misbehave, against a simulated
// sensor in this process, through the tests' own WebSocket client: one
// that stops reading, one that reads too slowly for every scan, hundreds at
// once, requests that never finish, a page of another site under a name of
// its own, frames that break the rules; and a port it cannot have.
#include "ChildProcess.h"
#include "PtyPeer.h"
#include "RawClient.h"
#include "ScanBytes.h"

#include <SimSensor.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace viewtest;
using namespace std::chrono_literals;

constexpr int kFirst = 44, kLast = 725;
constexpr auto kProgramWait = 30s;  // generous: only there to catch a hang

// The program under test. RF_TOOL runs another build of it against these tests.
std::string toolPath() {
    const char *tool = std::getenv("RF_TOOL");
    return tool != nullptr ? tool : RF_TOOL_PATH;
}

// Its environment: no cache of earlier connections to read or leave.
testsupport::ChildOptions toolOptions() {
    testsupport::ChildOptions child;
    child.unsetEnv = {"HOME", "XDG_CACHE_HOME"};
    return child;
}

// The program in the background, its messages gathered as they come.
class ViewProcess {
public:
    explicit ViewProcess(const std::vector<std::string> &args) : process_(argv(args), toolOptions()) {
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
        std::vector<std::string> all{toolPath(), "view", "--port", "0"};
        all.insert(all.end(), args.begin(), args.end());
        return all;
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

// A Foxglove client, subscribed to the scans unless told (it takes what
// the view offers first: its info and the channel).
std::unique_ptr<RawClient> openFoxgloveClient(const ViewProcess &view, int receiveBuffer = 0, bool subscribe = true) {
    auto client = std::make_unique<RawClient>(view.port(), receiveBuffer);
    EXPECT_EQ(client->handshake("/", view.host(), upgradeFields("", kFoxglove)), "HTTP/1.1 101 Switching Protocols");
    EXPECT_NE(client->replyHead().find("Sec-WebSocket-Protocol: foxglove.websocket.v1"), std::string::npos);
    for (const char *op : {"serverInfo", "advertise"}) {
        std::optional<Frame> text = client->next();
        EXPECT_TRUE(text && text->payload.find(std::string("\"op\":\"") + op) != std::string::npos) << op;
    }
    if (subscribe) client->sendText(R"({"op":"subscribe","subscriptions":[{"id":1,"channelId":1}]})");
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

// The whole number right after the first `marker` in `text`; -1 if none is there.
long numberAfter(const std::string &text, const std::string &marker) {
    const size_t at = text.find(marker);
    if (at == std::string::npos) return -1;
    size_t end = at + marker.size();
    long value = -1;
    for (; end < text.size() && text[end] >= '0' && text[end] <= '9'; ++end)
        value = (value < 0 ? 0 : value * 10) + (text[end] - '0');
    return value;
}

// A Foxglove client on a thread of its own that takes a scan, then waits
// `pause` before it reads on (until hurried), and keeps in order what it
// was told: each scan's stamp, and each skipped-scans warning with the
// scans it had taken before it. Its small receive buffer and the view's
// send buffer hold a few scans; the rest it cannot take are skipped.
class SlowFoxgloveClient {
public:
    struct Warning {
        long count;          // the scans it says were skipped
        size_t scansBefore;  // scans taken before it came
    };

    SlowFoxgloveClient(const ViewProcess &view, std::chrono::milliseconds pause)
        : client_(openFoxgloveClient(view, 4096)), pause_(pause), thread_([this] { run(); }) {}
    ~SlowFoxgloveClient() {
        hurry();
        thread_.join();
    }
    void hurry() { slow_ = false; }
    // Waits (bounded) until it has been warned `n` times.
    bool waitForWarnings(size_t n, std::chrono::seconds bound) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, bound, [&] { return warnings_.size() >= n; });
    }
    // Waits (bounded) until the view closed the connection.
    bool waitForClose(std::chrono::seconds bound) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, bound, [&] { return closed_; });
    }
    std::vector<Warning> warnings() {
        std::lock_guard<std::mutex> lock(mutex_);
        return warnings_;
    }
    std::vector<uint64_t> stamps() {
        std::lock_guard<std::mutex> lock(mutex_);
        return stamps_;
    }

private:
    void run() {
        while (std::optional<Frame> frame = client_->next(kClientWaitSeconds)) {
            std::unique_lock<std::mutex> lock(mutex_);
            if (frame->opcode == 0x2) {
                stamps_.push_back(readLe(frame->payload, 5, 8));
            } else if (frame->opcode == 0x1 && frame->payload.find(R"("op":"status")") != std::string::npos &&
                       numberAfter(frame->payload, R"("level":)") == 1) {
                const long count = numberAfter(frame->payload, "skipped ");
                if (count >= 0) warnings_.push_back({count, stamps_.size()});
            } else if (frame->opcode == 0x8) {
                break;
            }
            lock.unlock();
            changed_.notify_all();
            if (frame->opcode == 0x2 && slow_) std::this_thread::sleep_for(pause_);
        }
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
        changed_.notify_all();
    }

    std::unique_ptr<RawClient> client_;
    const std::chrono::milliseconds pause_;
    std::atomic<bool> slow_{true};
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<uint64_t> stamps_;
    std::vector<Warning> warnings_;
    bool closed_ = false;
    std::thread thread_;
};

// The sequence numbers a Foxglove stamp (ns) can belong to, from a page
// that took the same scans with the times they were taken: the one whose
// time it is, or, when the page missed that scan, those between its
// neighbours.
std::pair<uint64_t, uint64_t> sequencesAt(const std::vector<std::string> &page, uint64_t stamp) {
    uint64_t below = 0, above = UINT64_MAX;
    for (const std::string &scan : page) {
        const double taken = readDouble(scan, 48) * 1e9, there = static_cast<double>(stamp);
        const uint64_t sequence = sequenceOf(scan);
        if (std::abs(taken - there) < 2000) return {sequence, sequence};  // scans come milliseconds apart
        if (taken < there) below = std::max(below, sequence + 1);
        if (taken > there && sequence > 0) above = std::min(above, sequence - 1);
    }
    return {below, above};
}

// The count of scans skipped by viewers in the view's closing line, or -1.
long skippedInClosingLine(const std::string &messages) {
    const std::string before = "viewer(s) were dropped for not taking their data, ";
    const size_t at = messages.find(before);
    if (at == std::string::npos) return -1;
    const std::string rest = messages.substr(at + before.size());
    const long count = numberAfter(rest, "");
    return rest.find(" scan(s) were skipped by viewers") < rest.find('\n') ? count : -1;
}

TEST(SkippedScans, ASlowFoxgloveClientIsToldWhatItSkippedAndTheClosingLineCountsIt) {
    sim::Sensor sensor(sensorEvery(5));  // 200 scans a second
    sensor.start();
    ViewProcess view({sensor.path()});
    ASSERT_GT(view.port(), 0);
    // A page that takes every scan as it comes, with its sequence number
    // and arrival time: what the Foxglove client is checked against.
    auto page = std::make_unique<ReadingViewer>(view);
    ASSERT_TRUE(page->waitBeyond(5));
    SlowFoxgloveClient slow(view, 20ms);
    ASSERT_TRUE(slow.waitForWarnings(3, 60s)) << view.messages();
    slow.hurry();
    EXPECT_EQ(view.stop(SIGINT, kProgramWait).code, 0) << view.messages();
    ASSERT_TRUE(slow.waitForClose(30s));
    const std::vector<std::string> pageScans = page->scans();
    page.reset();

    const std::vector<SlowFoxgloveClient::Warning> warnings = slow.warnings();
    const std::vector<uint64_t> stamps = slow.stamps();
    ASSERT_FALSE(stamps.empty());
    ASSERT_FALSE(pageScans.empty());
    const std::pair<uint64_t, uint64_t> first = sequencesAt(pageScans, stamps.front());
    ASSERT_NE(first.second, UINT64_MAX) << "the client's first scan came after the page's last";
    ASSERT_LE(first.first, first.second + 1);
    long before = 0, checkedCount = 0;
    uint64_t room = 0;  // the last check's, from the scans the page missed around its two stamps
    for (const SlowFoxgloveClient::Warning &warning : warnings) {
        SCOPED_TRACE("warning of " + std::to_string(warning.count) + " after " + std::to_string(warning.scansBefore) +
                     " scans");
        // Only when the count grew.
        EXPECT_GT(warning.count, before);
        before = warning.count;
        // What it took and what it skipped are every scan from its first
        // to the last it took before the warning. A page that a busy
        // machine let fall behind, and the view then dropped, ends early:
        // the warnings after its last scan are left unchecked.
        ASSERT_GT(warning.scansBefore, 0u);
        const std::pair<uint64_t, uint64_t> last = sequencesAt(pageScans, stamps[warning.scansBefore - 1]);
        if (last.second == UINT64_MAX) continue;
        ASSERT_LE(last.first, last.second + 1);
        const uint64_t accounted = warning.scansBefore + static_cast<uint64_t>(warning.count);
        EXPECT_GE(accounted, last.first - first.second + 1);
        EXPECT_LE(accounted, last.second - first.first + 1);
        room = (first.second + 1 - first.first) + (last.second + 1 - last.first);
        checkedCount = warning.count;
    }
    ASSERT_GT(checkedCount, 0) << "the page ended before the client's first warning";
    // A busy machine makes the page miss some of 200 scans a second; what it
    // missed around the stamps leaves the last check less room than the
    // count it checks, so that a count far off still fails it.
    EXPECT_LT(room, static_cast<uint64_t>(checkedCount) / 2)
        << "the reference page missed too many scans for the count to be checked";

    // The closing line's sum holds the client's last count and the page's,
    // and nothing twice.
    const long total = skippedInClosingLine(view.messages());
    ASSERT_GE(total, 0) << view.messages();
    EXPECT_GE(total, warnings.back().count + static_cast<long>(droppedOf(pageScans.back())));
    EXPECT_LE(total, warnings.back().count + static_cast<long>(droppedOf(pageScans.back())) + 50);
}

TEST(SkippedScans, AClientThatKeepsUpIsToldNothing) {
    sim::Sensor sensor(sensorEvery(100));  // the pace of the real sensor
    sensor.start();
    ViewProcess view({sensor.path()});
    ASSERT_GT(view.port(), 0);
    std::unique_ptr<RawClient> client = openFoxgloveClient(view);
    int scans = 0;
    while (scans < 20) {
        std::optional<Frame> frame = client->next();
        ASSERT_TRUE(frame) << "scan " << scans << " did not come";
        if (frame->opcode == 0x2) ++scans;
        EXPECT_EQ(frame->payload.find("\"op\":\"status\""), std::string::npos) << frame->payload;
    }
    EXPECT_EQ(view.stop(SIGINT, kProgramWait).code, 0) << view.messages();
    EXPECT_EQ(view.messages().find("were skipped"), std::string::npos) << view.messages();
}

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
    // Up to the limit, Foxglove clients taking the places of pages alike
    // (not subscribed, so that they take nothing and stay), then one more
    // of either kind is told why it is refused.
    while (viewers.size() < 500) viewers.push_back(openFoxgloveClient(view, 0, false));
    RawClient refused(view.port());
    EXPECT_EQ(refused.handshake("/scans", view.host(), upgradeFields()), "HTTP/1.1 503 Service Unavailable");
    EXPECT_NE(refused.replyBody().find("at most 500 viewers"), std::string::npos);
    RawClient alsoRefused(view.port());
    EXPECT_EQ(alsoRefused.handshake("/", view.host(), upgradeFields("", kFoxglove)),
              "HTTP/1.1 503 Service Unavailable");
    // A place that comes free (a Foxglove client's) is taken again, by a page.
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

namespace {

// A port of 127.0.0.1 that another program listens on.
class BusyPort {
public:
    BusyPort() : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr *>(&address), size) != 0 || listen(fd_, 1) != 0 ||
            getsockname(fd_, reinterpret_cast<sockaddr *>(&address), &size) != 0)
            throw std::runtime_error("cannot listen on a loopback port");
        port_ = ntohs(address.sin_port);
    }
    ~BusyPort() { ::close(fd_); }
    int port() const { return port_; }

private:
    int fd_;
    int port_ = 0;
};

// Detecting a sensor that never answers takes about 13 s; this only catches a hang.
constexpr auto kRefusalWait = 90s;

TEST(ViewStart, AnAddressItCannotHaveIsSaidBeforeTheSensorLineIsTouched) {
    BusyPort busy;
    struct Case {
        const char *what;
        std::vector<std::string> args;
        const char *said;
    };
    const Case cases[] = {
        {"a port another program listens on",
         {"--port", std::to_string(busy.port())},
         ": Address already in use (another program listens there: --port N chooses another port, --port 0 any "
         "free one)"},
        {"an address of no interface here",
         {"--bind", "192.0.2.1", "--port", "0"},
         "(no address of this machine: --bind takes one of its own, or 0.0.0.0)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A line with nothing behind it: a probe would be heard here, and
        // would wait out a full detection before the port was looked at.
        testsupport::PtyPeer line;
        std::vector<std::string> argv{toolPath(), "view", line.path()};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const testsupport::Finished run = testsupport::runToEnd(argv, kRefusalWait, toolOptions());
        EXPECT_FALSE(run.status.overran);
        EXPECT_EQ(run.status.code, 1) << run.err;
        EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "") << "an address to open was given";
        EXPECT_EQ(line.receive(), "") << "the line was probed";
    }
}

}  // namespace

// `rangefinder view` as a process against a simulated sensor in this
// process, and a WebSocket client of CivetWeb's in place of a page: what
// each viewer is sent, scan by scan.
#include "ScanBytes.h"
#include "ToolProcess.h"

#include <Json.h>
#include <SimSensor.h>
#include <civetweb.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <thread>

namespace {

using namespace viewtest;
using std::chrono::duration;

constexpr double kWaitSeconds = 20;  // generous: only there to catch a hang
constexpr int kFirst = 44, kLast = 725;

// One viewer: what the program sent it, in order.
class Viewer {
public:
    explicit Viewer(int port) {
        char error[256] = "";
        conn_ = mg_connect_websocket_client("127.0.0.1", port, 0, error, sizeof error, "/scans", nullptr, onData,
                                            onClose, this);
        EXPECT_NE(conn_, nullptr) << error;
    }
    ~Viewer() {
        if (conn_ != nullptr) mg_close_connection(conn_);
    }
    Viewer(const Viewer &) = delete;
    Viewer &operator=(const Viewer &) = delete;

    // What the page says once a scan has arrived.
    void ready() {
        if (conn_ != nullptr) mg_websocket_client_write(conn_, MG_WEBSOCKET_OPCODE_TEXT, "ready", 5);
    }

    // Waits until `n` scans have come; false past the bound.
    bool waitForScans(size_t n) {
        std::unique_lock<std::mutex> lock(mutex_);
        return arrived_.wait_for(lock, duration<double>(kWaitSeconds), [&] { return scans_.size() >= n; });
    }
    // Waits until a text of this kind has come; its JSON, or Null.
    json::Value waitForText(const std::string &kind) {
        std::unique_lock<std::mutex> lock(mutex_);
        json::Value found;
        arrived_.wait_for(lock, duration<double>(kWaitSeconds), [&] {
            found = lastTextLocked(kind);
            return found.kind != json::Value::Null;
        });
        return found;
    }
    // The last text of a kind that has come, or a null value; no wait.
    json::Value lastText(const std::string &kind) {
        std::lock_guard<std::mutex> lock(mutex_);
        return lastTextLocked(kind);
    }
    std::vector<std::string> scans() {
        std::lock_guard<std::mutex> lock(mutex_);
        return scans_;
    }

private:
    json::Value lastTextLocked(const std::string &kind) const {
        json::Value found;
        for (const std::string &text : texts_) {
            json::Value value = json::parse(text);
            if (value.at("kind").string == kind) found = value;
        }
        return found;
    }

    static int onData(mg_connection *, int bits, char *data, size_t length, void *user) {
        Viewer &viewer = *static_cast<Viewer *>(user);
        const int opcode = bits & 0xF;
        std::lock_guard<std::mutex> lock(viewer.mutex_);
        if (opcode == MG_WEBSOCKET_OPCODE_BINARY) viewer.scans_.emplace_back(data, length);
        if (opcode == MG_WEBSOCKET_OPCODE_TEXT) viewer.texts_.emplace_back(data, length);
        viewer.arrived_.notify_all();
        return 1;
    }
    static void onClose(const mg_connection *, void *) {}

    mg_connection *conn_ = nullptr;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<std::string> scans_;
    std::vector<std::string> texts_;
};

// A sensor that measures every 20 ms, and the view of it on a free port.
class ViewOfASensor : public ::testing::Test {
protected:
    static sim::Config measuring() {
        sim::Config config;
        config.endlessOnZeroScans = true;
        config.scanPeriodMs = 20;
        return config;
    }

    void SetUp() override {
        mg_init_library(0);
        sensor_.start();
        view_ =
            std::make_unique<tooltest::BackgroundTool>(std::vector<std::string>{"view", sensor_.path(), "--port", "0"});
        const std::string &url = view_->firstLine();
        ASSERT_EQ(url.rfind("http://127.0.0.1:", 0), 0u) << url;
        port_ = std::stoi(url.substr(std::string("http://127.0.0.1:").size()));
    }
    void TearDown() override {
        if (view_) {
            EXPECT_EQ(view_->stopWith(SIGINT), 0);
        }
        mg_exit_library();
    }

    sim::Sensor sensor_{measuring()};
    std::unique_ptr<tooltest::BackgroundTool> view_;
    int port_ = 0;
};

TEST_F(ViewOfASensor, EveryScanCarriesWhatTheSensorMeasured) {
    const double start = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    Viewer viewer(port_);
    json::Value info = viewer.waitForText("info");
    ASSERT_EQ(info.kind, json::Value::Object);
    EXPECT_EQ(info.at("device").string, sensor_.path());
    EXPECT_EQ(info.at("protocol").number, 2);
    EXPECT_FALSE(info.at("version").array.empty());

    const std::vector<int> scene = sim::Sensor::sceneRanges(kFirst, kLast, 1, 3);
    for (size_t n = 1; n <= 5; ++n) {
        ASSERT_TRUE(viewer.waitForScans(n));
        viewer.ready();
    }
    const double end = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    const std::vector<std::string> scans = viewer.scans();
    for (size_t i = 0; i < scans.size(); ++i) {
        SCOPED_TRACE("scan " + std::to_string(i));
        const std::string &scan = scans[i];
        EXPECT_EQ(readLe(scan, 4, 2), static_cast<uint64_t>(kFirst));
        EXPECT_EQ(readLe(scan, 6, 2), static_cast<uint64_t>(kLast));
        EXPECT_EQ(valuesOf(scan), scene);
        EXPECT_EQ(lostOf(scan), 0u);
        if (i > 0) {
            EXPECT_GT(sequenceOf(scan), sequenceOf(scans[i - 1]));
        }
        const double arrival = readDouble(scan, 40), taken = readDouble(scan, 48);
        EXPECT_GE(arrival, start - 1);
        EXPECT_LE(arrival, end + 1);
        EXPECT_LE(taken, arrival + 0.01);  // taken before it arrived
        EXPECT_GT(taken, arrival - 1);
    }
}

TEST_F(ViewOfASensor, ABrokenBlockIsReportedAndTheNextScanIsWhole) {
    Viewer viewer(port_);
    ASSERT_TRUE(viewer.waitForScans(1));
    // A character of the block's first data line changed: its check fails.
    sensor_.inject("MD", sim::faults::corrupt(3, 5, '~'));
    // The report of the loss comes before the next scan the viewer is ready
    // for, so the viewer keeps asking until it has come.
    json::Value lost;
    for (size_t n = 2; lost.kind != json::Value::Object; ++n) {
        ASSERT_LT(n, 500u) << "the lost block was never reported";
        viewer.ready();
        ASSERT_TRUE(viewer.waitForScans(n));
        lost = viewer.lastText("lost");
    }
    viewer.ready();
    EXPECT_FALSE(lost.at("reason").string.empty());
    EXPECT_EQ(lost.at("lost").number, 1);
    for (size_t n = 2;; ++n) {
        ASSERT_TRUE(viewer.waitForScans(n));
        const std::string scan = viewer.scans().back();
        if (lostOf(scan) == 0) {
            viewer.ready();
            continue;
        }
        EXPECT_EQ(lostOf(scan), 1u);
        EXPECT_EQ(valuesOf(scan), sim::Sensor::sceneRanges(kFirst, kLast, 1, 3));
        break;
    }
}

TEST_F(ViewOfASensor, AViewerNotReadyGetsNothingThenTheNewestScan) {
    Viewer viewer(port_);
    ASSERT_TRUE(viewer.waitForScans(1));
    // The sensor takes about 25 scans meanwhile; none is sent.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(viewer.scans().size(), 1u);
    viewer.ready();
    ASSERT_TRUE(viewer.waitForScans(2));
    const std::vector<std::string> scans = viewer.scans();
    const uint64_t skipped = sequenceOf(scans[1]) - sequenceOf(scans[0]) - 1;
    EXPECT_GE(skipped, 10u);
    // A scan published while the viewer was still being served its first
    // counts as dropped too, so the count is judged from the first scan on.
    EXPECT_EQ(droppedOf(scans[1]) - droppedOf(scans[0]), skipped);
    EXPECT_LE(droppedOf(scans[0]), 2u);
}

// The local IPv4 address (as /proc/net/tcp writes it, in hex) of the
// socket that listens on the port, or "" if none does.
std::string listeningAddress(int port) {
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);  // the heading
    while (std::getline(table, line)) {
        char local[16] = "";
        unsigned localPort = 0, state = 0;
        if (std::sscanf(line.c_str(), " %*d: %8[0-9A-F]:%X %*8[0-9A-F]:%*X %X", local, &localPort, &state) == 3 &&
            static_cast<int>(localPort) == port && state == 0x0A)
            return local;
    }
    return "";
}

int portOf(const std::string &url) {
    const size_t colon = url.rfind(':');
    return colon == std::string::npos ? 0 : std::atoi(url.c_str() + colon + 1);
}

TEST(ViewListening, OnLoopbackUnlessToldOtherwise) {
    struct Case {
        std::vector<std::string> bind;
        const char *address;  // as /proc/net/tcp writes it
    };
    for (const Case &c : {Case{{}, "0100007F"}, Case{{"--bind", "0.0.0.0"}, "00000000"}}) {
        std::vector<std::string> args{"view", "--port", "0"};
        args.insert(args.end(), c.bind.begin(), c.bind.end());
        tooltest::BackgroundTool view(args);
        const int port = portOf(view.firstLine());
        ASSERT_GT(port, 0) << view.firstLine();
        EXPECT_EQ(listeningAddress(port), c.address);
        EXPECT_EQ(view.stopWith(SIGINT), 0);
    }
}

TEST(ViewListening, APortInUseFailsWithOne) {
    tooltest::BackgroundTool first({"view", "--port", "0"});
    const int port = portOf(first.firstLine());
    ASSERT_GT(port, 0) << first.firstLine();
    tooltest::RunResult second = tooltest::runTool({"view", "--port", std::to_string(port)});
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_NE(second.err.find("cannot serve on 127.0.0.1:" + std::to_string(port)), std::string::npos) << second.err;
    EXPECT_NE(second.err.find("another program listens there: --port N chooses another port, --port 0 any free one"),
              std::string::npos)
        << second.err;
    EXPECT_EQ(first.stopWith(SIGINT), 0);
}

// An address that is none of this machine's (TEST-NET-1, never assigned).
TEST(ViewListening, AnAddressOfAnotherMachineFailsWithOneAndSaysSo) {
    tooltest::RunResult run = tooltest::runTool({"view", "--bind", "192.0.2.1", "--port", "0"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("cannot serve on 192.0.2.1:0: Cannot assign requested address (no address of this machine"),
              std::string::npos)
        << run.err;
}

TEST(ViewListening, AddressesAndPortsOutOfReachAreUsageErrors) {
    struct Case {
        std::vector<std::string> args;
        const char *message;
    };
    const Case cases[] = {
        {{"view", "--bind", "localhost"}, "--bind takes an IPv4 address"},
        {{"view", "--bind", "::1"}, "--bind takes an IPv4 address"},
        {{"view", "--port", "65536"}, "--port"},
        {{"view", "--port", "-1"}, "--port"},
    };
    for (const Case &c : cases) {
        tooltest::RunResult run = tooltest::runTool(c.args);
        EXPECT_EQ(run.exitCode, 2) << c.args.back();
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
}

}  // namespace

// Publisher and subscriber on two hosts of a test network (network
// namespaces, tests/net/netlab): a 40 ms round trip carries 40 scans a
// second with no loss but what the injected loss takes, and scans flow
// again once a partition heals. Skipped where such networks cannot be made.
#include <ChildProcess.h>
#include <NetLab.h>
#include <TempDir.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <csignal>
#include <fstream>
#include <regex>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using testsupport::ChildProcess;
using testsupport::NetLab;

constexpr int kPublisherHost = 1;
constexpr int kSubscriberHost = 2;

#define SKIP_WITHOUT_LABS()                                            \
    do {                                                               \
        const std::string why = NetLab::unavailable();                 \
        if (!why.empty()) GTEST_SKIP() << "no test networks: " << why; \
    } while (0)

double now() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

std::string textOf(const std::string &path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The sequence numbers of the scans a subscriber wrote (--format json).
std::vector<long> sequences(const std::string &path) {
    std::vector<long> result;
    std::ifstream in(path);
    std::string line;
    const std::regex sequence("\"sequence\":([0-9]+)");
    std::smatch m;
    while (std::getline(in, line))
        if (std::regex_search(line, m, sequence)) result.push_back(std::stol(m[1]));
    return result;
}

// Two hosts, the sensor (simulated, 40 scans a second) beside the
// publisher on the first, a subscriber on the second; DDS bound to each
// host's own address, so nothing leaves the lab's namespaces.
class DdsNetwork : public ::testing::Test {
protected:
    // Discovery by unicast to the two hosts' addresses, or by DDS's own
    // multicast, which stays on the lab's bridge.
    enum class Discovery {
        Unicast,
        Multicast
    };

    void start(NetLab &lab, Discovery discovery = Discovery::Unicast) {
        for (int h : {kPublisherHost, kSubscriberHost}) {
            std::ofstream config(configOf(h));
            config << "<CycloneDDS><Domain Id=\"any\"><General><Interfaces><NetworkInterface address=\""
                   << lab.address(h) << "\"/></Interfaces>";
            if (discovery == Discovery::Unicast) {
                config << "<AllowMulticast>false</AllowMulticast></General>"
                       << "<Discovery><ParticipantIndex>auto</ParticipantIndex><Peers><Peer address=\""
                       << lab.address(kPublisherHost) << "\"/><Peer address=\"" << lab.address(kSubscriberHost)
                       << "\"/></Peers></Discovery>";
            } else {
                config << "</General>";
            }
            config << "</Domain></CycloneDDS>";
        }
        testsupport::ChildOptions simOptions = testsupport::linesOnOutput();
        sim_ = std::make_unique<ChildProcess>(std::vector<std::string>{RF_TOOL_PATH, "sim", "--scan-period", "25"},
                                              simOptions);
        const std::string device = sim_->requireLine(30s);

        subscriber_ = std::make_unique<ChildProcess>(
            lab.on(kSubscriberHost, {RF_TOOL_PATH, "subscribe", name_, "--via", "dds", "--format", "json"}),
            optionsFor(kSubscriberHost, "subscriber"));
        const std::vector<std::string> publish{RF_TOOL_PATH, "publish", device, "--via", "dds", "--name", name_};
        publisher_ =
            std::make_unique<ChildProcess>(lab.on(kPublisherHost, publish), optionsFor(kPublisherHost, "publisher"));
    }

    // Waits until the subscriber wrote `count` scans in all.
    bool written(size_t count, std::chrono::seconds bound) {
        const double end = now() + bound.count();
        while (now() < end) {
            if (sequences(dir_.file("subscriber.out")).size() >= count) return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

    void stop() {
        EXPECT_EQ(publisher_->stop(SIGINT, 30s).code, 0) << textOf(dir_.file("publisher.err"));
        EXPECT_EQ(subscriber_->stop(SIGINT, 30s).code, 0) << textOf(dir_.file("subscriber.err"));
    }

    std::string configOf(int host) const { return dir_.file("dds-h" + std::to_string(host) + ".xml"); }

    testsupport::ChildOptions optionsFor(int host, const std::string &label) const {
        testsupport::ChildOptions options;
        options.outFile = dir_.file(label + ".out");
        options.errFile = dir_.file(label + ".err");
        options.setEnv = {{"CYCLONEDDS_URI", "file://" + configOf(host)}, {"XDG_CACHE_HOME", dir_.path()}};
        return options;
    }

    testsupport::TempDir dir_{"rf-ddsnet-"};
    std::string name_ = "net_" + std::to_string(getpid());
    std::unique_ptr<ChildProcess> sim_, subscriber_, publisher_;
};

TEST_F(DdsNetwork, A40msRoundTripCarries40ScansASecondLosingOnlyWhatTheInjectedLossTakes) {
    SKIP_WITHOUT_LABS();
    NetLab lab(2, {{kSubscriberHost, "20"}});
    const double rtt = lab.roundTripMs(kPublisherHost, kSubscriberHost, 5);
    // wirefilter lets a packet go a little early now and then (39.98 ms seen)
    ASSERT_GE(rtt, 0.9 * 40) << "the link's round trip";
    start(lab);
    ASSERT_TRUE(written(1, 30s)) << textOf(dir_.file("publisher.err")) << textOf(dir_.file("subscriber.err"));

    // Clean link: 200 scans (5 s at the sensor's 40 a second), every one of them.
    const size_t before = sequences(dir_.file("subscriber.out")).size();
    const double t0 = now();
    ASSERT_TRUE(written(before + 200, 30s));
    const double rate = 200 / (now() - t0);
    std::vector<long> seen = sequences(dir_.file("subscriber.out"));
    long missing = 0;
    for (size_t i = before + 1; i < seen.size(); ++i) missing += seen[i] - seen[i - 1] - 1;
    EXPECT_EQ(missing, 0) << "scans lost on a link that loses nothing";

    // 5 % of the packets lost in each direction: a scan's two samples go in
    // datagrams of some 3.5 kB, three IP fragments each, so best effort
    // loses a scan's record with about 1 - 0.95^3 = 14 % chance.
    lab.loss(kSubscriberHost, 5);
    const size_t start = seen.size();
    ASSERT_TRUE(written(start + 200, 60s));
    seen = sequences(dir_.file("subscriber.out"));
    missing = 0;
    for (size_t i = start + 1; i < seen.size(); ++i) missing += seen[i] - seen[i - 1] - 1;
    const long offered = seen.back() - seen[start];
    const double lostShare = static_cast<double>(missing) / offered;
    EXPECT_LT(lostShare, 1 - std::pow(0.95, 3) + 0.1) << missing << " of " << offered;
    lab.loss(kSubscriberHost, 0);
    stop();
    // The subscriber counted in its closing line what the sequence shows.
    const std::string said = textOf(dir_.file("subscriber.err"));
    std::smatch m;
    ASSERT_TRUE(std::regex_search(said, m, std::regex("([0-9]+) lost upstream \\(gaps in the sequence\\)"))) << said;
    long all = 0;
    for (size_t i = 1; i < seen.size(); ++i) all += seen[i] - seen[i - 1] - 1;
    EXPECT_GE(std::stol(m[1]), all);
    RecordProperty("round_trip_ms", std::to_string(rtt));
    RecordProperty("scans_per_second", std::to_string(rate));
    RecordProperty("lost_share_at_5_percent", std::to_string(lostShare));
}

TEST_F(DdsNetwork, ScansFlowAgainWhenAPartitionHeals) {
    SKIP_WITHOUT_LABS();
    NetLab lab(2, {{kSubscriberHost, "20"}});
    start(lab);
    ASSERT_TRUE(written(20, 30s)) << textOf(dir_.file("publisher.err")) << textOf(dir_.file("subscriber.err"));
    lab.cut(kPublisherHost);
    std::this_thread::sleep_for(500ms);  // what was on the way has arrived
    const size_t before = sequences(dir_.file("subscriber.out")).size();
    // A few seconds here; RF_DDS_PARTITION_SECONDS=30 for the long one.
    const char *length = std::getenv("RF_DDS_PARTITION_SECONDS");
    std::this_thread::sleep_for(std::chrono::seconds(length != nullptr ? std::atoi(length) : 3));
    EXPECT_LE(sequences(dir_.file("subscriber.out")).size(), before + 1) << "scans passed the partition";
    const double healed = now();
    lab.heal(kPublisherHost);
    ASSERT_TRUE(written(before + 1, 30s)) << "no scans after the partition healed";
    RecordProperty("seconds_to_the_first_scan_after_heal", std::to_string(now() - healed));
    ASSERT_TRUE(written(before + 5, 30s)) << "no flow after the partition healed";
    stop();
}

TEST_F(DdsNetwork, DiscoveryByMulticastFindsThePublisherOnAnotherHost) {
    SKIP_WITHOUT_LABS();
    NetLab lab(2);
    start(lab, Discovery::Multicast);
    ASSERT_TRUE(written(10, 30s)) << textOf(dir_.file("publisher.err")) << textOf(dir_.file("subscriber.err"));
    stop();
}

}  // namespace

// The dds rows: scans through DDS on loopback from a publisher in this
// process (rfdds::ScanPublisher) to subscribers in processes of their own
// (bench-dds-peer), beside a plain UDP datagram of the record's size.
//
// dds/latency_p50, dds/latency_p99: from the scan's arrival time (set just
// before it is published) to the subscriber's consumer holding it, beside
// the same stretch for one UDP datagram of the same size over loopback,
// sent and read by plain sockets.
// dds/throughput: the highest rate offered at which each of 4 subscribers
// received every scan.
// dds/fanout_cpu: the publisher's CPU (this process, DDS's threads
// included) per scan and subscriber with 16 subscribers, beside the same
// with one.
#include "CpuPin.h"
#include "Figure.h"
#include "Paired.h"
#include "PeerResults.h"
#include "RateRamp.h"

#include <ChildProcess.h>
#include <ScanPublisher.h>

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <time.h>

namespace {

using bench::micros;
using bench::numbersAfter;
using bench::quantile;
using testsupport::ChildProcess;

constexpr long kLatencyScans = 4000;
constexpr double kLatencyRate = 500;  // scans a second while timing
// The record of 682 values as it travels: the encapsulation, the device,
// the fixed fields, 682 ranges of 4 bytes and 682 flags of 1, the times.
constexpr size_t kRecordBytes = 3500;
const std::vector<double> kOfferedRates = {500, 1000, 2000, 4000, 8000};
constexpr double kThroughputSeconds = 1.5;
constexpr int kThroughputSubscribers = 4;
constexpr long kFanoutScans = 400;
constexpr double kFanoutRate = 200;
// Targets from measurement (docs/benchmarks.md, "Scans on DDS").
constexpr double kLatencyTarget = 6;
constexpr double kScansPerSecondTarget = 1000;
constexpr double kFanoutTarget = 0.5;

const std::chrono::seconds kStart(30);
const std::chrono::seconds kRun(120);

uint32_t domain() { return 20 + static_cast<uint32_t>(getpid()) % 200; }

std::string uniqueName(const char *base) {
    static int counter = 0;
    return std::string(base) + "_" + std::to_string(getpid()) + "_" + std::to_string(counter++);
}

void loopbackDds() { setenv("CYCLONEDDS_URI", "file://" RF_DDS_LOOPBACK_CONFIG, 1); }

cli::Scan benchScan(uint64_t sequence) {
    cli::Scan scan;
    scan.sequence = sequence;
    scan.first = 44;
    scan.last = 725;
    scan.group = 1;
    scan.ranges.resize(682);
    for (size_t i = 0; i < scan.ranges.size(); ++i) scan.ranges[i] = 500 + static_cast<int>((i * 37 + sequence) % 4000);
    return scan;
}

std::unique_ptr<rfdds::ScanPublisher> makePublisher(const std::string &name) {
    rfdds::PublisherOptions options;
    options.name = name;
    options.domain = domain();
    options.device = "/dev/bench";
    return std::make_unique<rfdds::ScanPublisher>(options, cli::SensorParameters{});
}

// Peers of a name, each ready (matched) before the first scan goes.
std::vector<std::unique_ptr<ChildProcess>> ddsPeers(const std::string &name, int count, long scans) {
    std::vector<std::unique_ptr<ChildProcess>> peers;
    for (int i = 0; i < count; ++i)
        peers.push_back(std::make_unique<ChildProcess>(
            std::vector<std::string>{DDS_PEER, "dds", name, std::to_string(domain()), std::to_string(scans)},
            testsupport::linesOnOutput(std::chrono::seconds(5))));
    for (auto &peer : peers)
        if (peer->requireLine(kStart) != "READY") throw std::runtime_error("a peer did not start");
    return peers;
}

// Sleeps until `start` + `seconds` on the monotonic clock, using no CPU.
void sleepUntil(const timespec &start, double seconds) {
    timespec due = start;
    const long long nanos = static_cast<long long>(seconds * 1e9) + start.tv_nsec;
    due.tv_sec += static_cast<time_t>(nanos / 1000000000LL);
    due.tv_nsec = static_cast<long>(nanos % 1000000000LL);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr) == EINTR) {
    }
}

// Publishes `scans` scans at `rate` a second, each stamped as it arrives.
void paced(rfdds::ScanPublisher &publisher, long scans, double rate) {
    cli::Scan scan = benchScan(0);
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (long i = 0; i < scans; ++i) {
        sleepUntil(start, i / rate);
        scan.sequence = static_cast<uint64_t>(i);
        scan.arrivalTime = bench::realtimeSeconds();
        publisher.publish(scan);
    }
}

std::vector<double> udpLatencies(long scans, double rate) {
    ChildProcess peer({DDS_PEER, "udp", std::to_string(scans)}, testsupport::linesOnOutput(std::chrono::seconds(5)));
    const int port = static_cast<int>(numbersAfter(peer.requireLine(kStart), "PORT").at(0));
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::vector<char> datagram(kRecordBytes, 'x');
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (long i = 0; i < scans; ++i) {
        sleepUntil(start, i / rate);
        const double sent = bench::realtimeSeconds();
        std::memcpy(datagram.data(), &sent, sizeof sent);
        sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
    }
    close(fd);
    return numbersAfter(peer.requireLine(kRun), "LAT");
}

void ddsLatency(benchmark::State &state) {
    loopbackDds();
    // Publisher, subscriber and the datagram's two ends on the same two
    // processors (DDS's threads start inside), as the publish rows run.
    bench::CpuPin pin(2);
    try {
        std::vector<double> dds, udp;
        for (auto _ : state) {
            const std::string name = uniqueName("latency");
            auto publisher = makePublisher(name);
            auto peers = ddsPeers(name, 1, kLatencyScans);
            paced(*publisher, kLatencyScans, kLatencyRate);
            dds = numbersAfter(peers[0]->requireLine(kRun), "LAT");
            udp = udpLatencies(kLatencyScans, kLatencyRate);
            state.SetIterationTime(1);
        }
        if (dds.size() != static_cast<size_t>(kLatencyScans) || udp.size() != static_cast<size_t>(kLatencyScans))
            throw std::runtime_error("scans or datagrams were lost on loopback");
        for (double q : {0.5, 0.99}) {
            bench::Figure figure;
            figure.name = q == 0.5 ? "dds/latency_p50" : "dds/latency_p99";
            figure.subject = quantile(dds, q);
            figure.limit = quantile(udp, q);
            figure.target = kLatencyTarget;
            figure.notes = "through DDS " + micros(figure.subject) + ", one UDP datagram of " +
                           std::to_string(kRecordBytes) + " bytes " + micros(figure.limit) + ", " +
                           std::to_string(kLatencyScans) + " scans of 682 values at " +
                           std::to_string(static_cast<int>(kLatencyRate)) + "/s";
            bench::reportFigure(figure);
        }
    } catch (const std::exception &e) {
        state.SkipWithError(e.what());
    }
}

// True if every one of the subscribers received all scans at that rate.
bool lossless(double rate) {
    const std::string name = uniqueName("throughput");
    const long scans = static_cast<long>(rate * kThroughputSeconds);
    auto publisher = makePublisher(name);
    auto peers = ddsPeers(name, kThroughputSubscribers, scans);
    paced(*publisher, scans, rate);
    bool all = true;
    for (auto &peer : peers) {
        peer->requireLine(kRun);  // LAT
        const std::vector<double> seq = numbersAfter(peer->requireLine(kRun), "SEQ");
        all = all && seq.at(0) == scans && seq.at(1) == 0;
    }
    return all;
}

void ddsThroughput(benchmark::State &state) {
    loopbackDds();
    try {
        bench::RampResult best;
        for (auto _ : state) {
            best = bench::rampUntilLoss(kOfferedRates, [](double rate) { return lossless(rate) ? rate : 0; });
            state.SetIterationTime(1);
        }
        char notes[160];
        snprintf(notes, sizeof notes,
                 "%.0f scans/s offered reached each of %d subscribers with none lost (best effort; the next rate "
                 "lost some or was the last tried)",
                 best.offered, kThroughputSubscribers);
        bench::reportThroughput("dds/throughput", best.reached, kScansPerSecondTarget, notes);
    } catch (const std::exception &e) {
        state.SkipWithError(e.what());
    }
}

// The publisher's CPU seconds per scan and subscriber.
double fanoutCpu(int subscribers) {
    const std::string name = uniqueName("fanout");
    auto publisher = makePublisher(name);
    auto peers = ddsPeers(name, subscribers, kFanoutScans);
    const double before = bench::processCpuSeconds();
    paced(*publisher, kFanoutScans, kFanoutRate);
    for (auto &peer : peers) peer->requireLine(kRun);  // every peer has them all, or gave up
    const double cpu = bench::processCpuSeconds() - before;
    for (auto &peer : peers)
        if (numbersAfter(peer->requireLine(kRun), "SEQ").at(0) < kFanoutScans * 0.9)
            throw std::runtime_error("a subscriber missed more than a tenth of the scans");
    return cpu / (static_cast<double>(kFanoutScans) * subscribers);
}

void ddsFanoutCpu(benchmark::State &state) {
    loopbackDds();
    try {
        double one = 0, sixteen = 0;
        for (auto _ : state) {
            one = fanoutCpu(1);
            sixteen = fanoutCpu(16);
            state.SetIterationTime(1);
        }
        bench::Figure figure;
        figure.name = "dds/fanout_cpu";
        figure.subject = sixteen;
        figure.limit = one;
        figure.target = kFanoutTarget;
        figure.notes = "publisher CPU per scan and subscriber: " + micros(sixteen) + " with 16 subscribers, " +
                       micros(one) + " with one (" + std::to_string(kFanoutScans) + " scans at " +
                       std::to_string(static_cast<int>(kFanoutRate)) + "/s)";
        bench::reportFigure(figure);
    } catch (const std::exception &e) {
        state.SkipWithError(e.what());
    }
}

}  // namespace

BENCHMARK(ddsLatency)->Name("dds/latency")->UseManualTime()->Iterations(1);
BENCHMARK(ddsThroughput)->Name("dds/throughput_run")->UseManualTime()->Iterations(1);
BENCHMARK(ddsFanoutCpu)->Name("dds/fanout")->UseManualTime()->Iterations(1);

// ros/latency_p99: from a scan's arrival at the host (the stream's arrival
// stamp) to a roscpp subscriber's callback in another process, through a
// master of this program's own on loopback, beside a plain TCP message of
// the same bytes between the same two processes (written when it is ready,
// read whole by the other side): what ROS adds is the conversion, its
// publisher's queue and thread, and its subscriber's callback queue and
// spinner thread, against one write and one read.
#include "ChildProcess.h"
#include "CpuPin.h"
#include "Figure.h"
#include "LoopbackListen.h"
#include "Paired.h"
#include "PeerResults.h"
#include "RosMaster.h"

#include <LaserScanMessage.h>
#include <ScanAcquire.h>
#include <SensorLink.h>
#include <SensorParameters.h>

#include <benchmark/benchmark.h>
#include <ros/ros.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>
#include <thread>

namespace {

using bench::micros;
using bench::numbersAfter;
using bench::quantile;

constexpr int kScans = 2000;
constexpr int kProcessors = 2;
// A scan every 5 ms: faster than a real sensor, slow enough that no scan
// waits for the one before it on either path.
constexpr double kScanPeriodMs = 5;
// From measurement: see docs/benchmarks.md.
constexpr double kLatencyTarget = 5;
const char kTopic[] = "/bench_scan";

// Times by sequence number from the listener's "WORD seq t seq t ..." line.
std::map<unsigned, double> receiptsOf(const std::string &line, const char *word) {
    const std::vector<double> numbers = numbersAfter(line, word);
    std::map<unsigned, double> receipts;
    for (size_t i = 0; i + 1 < numbers.size(); i += 2) receipts[static_cast<unsigned>(numbers[i])] = numbers[i + 1];
    return receipts;
}

std::vector<double> latencies(const std::map<unsigned, double> &sent, const std::map<unsigned, double> &received) {
    std::vector<double> out;
    for (const auto &[seq, at] : sent) {
        const auto it = received.find(seq);
        if (it != received.end()) out.push_back(it->second - at);
    }
    return out;
}

bool writeWhole(int fd, const void *data, size_t size) {
    const char *at = static_cast<const char *>(data);
    while (size > 0) {
        const ssize_t put = write(fd, at, size);
        if (put <= 0) return false;
        at += put;
        size -= static_cast<size_t>(put);
    }
    return true;
}

void rosLatency(benchmark::State &state) {
    // The master, both nodes and the sensor on the same two processors, as
    // the publish rows run the event service's path: each end's wake-up
    // paces a message, and left to the scheduler the ends move between
    // processors from one run to the next.
    bench::CpuPin pin(kProcessors);
    try {
        rftest::RosMaster master;
        static bool initialised = [] {
            int argc = 1;
            char name[] = "rangefinder-bench";
            char *argv[] = {name, nullptr};
            ros::init(argc, argv, "bench_publisher", ros::init_options::NoSigintHandler);
            return true;
        }();
        (void)initialised;
        ros::start();
        ros::NodeHandle node;
        ros::AdvertiseOptions options;
        options.init<sensor_msgs::LaserScan>(kTopic, 10000);
        options.has_header = false;  // the stream's sequence, as the node sends it
        ros::Publisher publisher = node.advertise(options);

        int port = 0;
        const int listening = bench::listenOnLoopback(port);
        if (listening < 0) throw std::runtime_error("no loopback socket");
        testsupport::ChildOptions childOptions;
        childOptions.err = testsupport::Sink::inherit;
        testsupport::ChildProcess listener({ROS_LISTENER, kTopic, std::to_string(kScans), std::to_string(port)},
                                           childOptions);
        if (listener.requireLine(std::chrono::seconds(30)) != "READY") throw std::runtime_error("no listener");
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (publisher.getNumSubscribers() == 0) {
            if (std::chrono::steady_clock::now() > giveUp) throw std::runtime_error("the listener did not subscribe");
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }

        cli::LinkTarget target;  // the built-in simulated sensor
        target.simScanPeriodMs = kScanPeriodMs;
        std::map<unsigned, double> rosSent, plainSent;
        std::vector<std::vector<uint8_t>> bytes;  // each message as ROS serialises it
        for (auto _ : state) {
            cli::SensorLink link(target);
            const cli::SensorParameters sensor = cli::readSensorParameters(link.port());
            scipSetConsoleStreams(nullptr, nullptr);  // nowhere again, as for every row
            cli::ScanRequest request;
            request.count = 0;
            cli::ScanStream stream(link, request);
            cli::Scan scan;
            while (static_cast<int>(rosSent.size()) < kScans) {
                if (stream.next(scan) != cli::ScanStream::Result::Scan) continue;
                const sensor_msgs::LaserScan message = rosnode::laserScanOf(scan, sensor, {});
                publisher.publish(message);
                rosSent[static_cast<unsigned>(scan.sequence)] = scan.arrivalMonotonic;
                std::vector<uint8_t> serialised(ros::serialization::serializationLength(message));
                ros::serialization::OStream out(serialised.data(), static_cast<uint32_t>(serialised.size()));
                ros::serialization::serialize(out, message);
                bytes.push_back(std::move(serialised));
            }
            stream.stop();
            state.SetIterationTime(1);
        }

        // The same bytes once more, each written as it would have been ready.
        const int connection = accept(listening, nullptr, nullptr);
        close(listening);
        if (connection < 0) throw std::runtime_error("the listener did not connect");
        const int one = 1;
        setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        for (size_t i = 0; i < bytes.size(); ++i) {
            std::vector<uint8_t> &body = bytes[i];
            const uint32_t seq = static_cast<uint32_t>(i);
            std::memcpy(body.data(), &seq, sizeof seq);  // the frame's own number in front
            const uint32_t length = static_cast<uint32_t>(body.size());
            plainSent[seq] = bench::wallSeconds();
            if (!writeWhole(connection, &length, sizeof length) || !writeWhole(connection, body.data(), body.size()))
                throw std::runtime_error("the plain connection failed");
            std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(kScanPeriodMs));
        }
        const std::vector<double> rosLatencies = latencies(rosSent, receiptsOf(listener.requireLine(std::chrono::seconds(60)), "ROS"));
        const std::vector<double> plainLatencies =
            latencies(plainSent, receiptsOf(listener.requireLine(std::chrono::seconds(60)), "PLAIN"));
        close(connection);
        listener.finish(std::chrono::seconds(10));
        publisher.shutdown();
        ros::shutdown();
        if (rosLatencies.size() != rosSent.size() || plainLatencies.size() != plainSent.size())
            throw std::runtime_error("scans were lost on the way");
        bench::Figure figure;
        figure.name = "ros/latency_p99";
        figure.subject = quantile(rosLatencies, 0.99);
        figure.limit = quantile(plainLatencies, 0.99);
        figure.target = kLatencyTarget;
        figure.notes = "arrival to the subscriber's callback " + micros(figure.subject) + " (median " +
                       micros(quantile(rosLatencies, 0.5)) + "), plain TCP " + micros(figure.limit) + " (median " +
                       micros(quantile(plainLatencies, 0.5)) + "), " + std::to_string(kScans) + " scans of 682 values";
        bench::reportFigure(figure);
    } catch (const std::exception &e) {
        state.SkipWithError(e.what());
    }
}

}  // namespace

BENCHMARK(rosLatency)->Name("ros/latency")->UseManualTime()->Iterations(1);

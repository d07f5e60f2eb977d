// bench-publish-peer: the publishing end of the publish rows, in a process
// of its own. Prints its results on the standard output, one line each.
//
//   bench-publish-peer latency NAMESERVICE CHANNEL IOR ROUNDS
//     per round: one scan offered to a publisher on CHANNEL (its arrival
//     time in the scan), a pause, the same event in one direct call to the
//     ScanTake at IOR, a pause; then "DIRECT <seconds of each call> ...".
//   bench-publish-peer throughput NAMESERVICE CHANNEL SCANS RATE
//     SCANS scans offered at RATE a second (never into a full queue);
//     "START <realtime seconds>" before the first, then "SENT <sent>
//     DROPPED <dropped>".
#include "ScanTakeStub.h"

#include <Publisher.h>
#include <ScanEvent.h>

#include <omniORB4/CORBA.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <time.h>
#include <vector>

namespace {

constexpr unsigned kCallTimeoutMs = 5000;
constexpr size_t kQueueLength = 1024;
const std::chrono::milliseconds kPause(2);

double clockSeconds(clockid_t clock) {
    timespec now;
    clock_gettime(clock, &now);
    return now.tv_sec + now.tv_nsec / 1e9;
}

// A full scan of the default request: 682 values of 3 characters.
services::ScanRecord scanNumbered(uint64_t sequence) {
    services::ScanRecord scan;
    scan.device = "/dev/bench";
    scan.sequence = sequence;
    scan.first = 44;
    scan.group = 1;
    scan.ranges.resize(682);
    for (size_t i = 0; i < scan.ranges.size(); ++i) scan.ranges[i] = 500 + static_cast<int>((i * 37 + sequence) % 4000);
    scan.hostTime = clockSeconds(CLOCK_REALTIME);
    return scan;
}

services::PublisherOptions options(const char *channel) {
    services::PublisherOptions o;
    o.channelName = channel;
    o.queueLength = kQueueLength;
    o.callTimeoutMs = kCallTimeoutMs;
    return o;
}

void quiet(const std::string &) {}

bool waitConnected(const services::Publisher &publisher) {
    for (int i = 0; i < 1000 && !publisher.connected(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return publisher.connected();
}

int latency(CORBA::ORB_ptr orb, const char *channel, const char *ior, long rounds) {
    CORBA::Object_var object = orb->string_to_object(ior);
    omniORB::setClientCallTimeout(object, kCallTimeoutMs);
    ScanTake_var direct = ScanTake::_narrow(object);
    services::Publisher publisher(orb, options(channel), quiet);
    if (!waitConnected(publisher)) return 1;
    CORBA::Any first;
    services::putScan(first, scanNumbered(0), services::EventType::Scan);
    direct->take(first);  // opens the connection
    std::vector<double> calls;
    for (long round = 0; round < rounds; ++round) {
        services::ScanRecord scan = scanNumbered(static_cast<uint64_t>(round));
        scan.arrivalTime = clockSeconds(CLOCK_REALTIME);
        publisher.offer(scan);
        std::this_thread::sleep_for(kPause);
        CORBA::Any event;
        scan.arrivalTime = clockSeconds(CLOCK_REALTIME);
        const double start = clockSeconds(CLOCK_MONOTONIC);
        services::putScan(event, scan, services::EventType::Scan);
        direct->take(event);
        calls.push_back(clockSeconds(CLOCK_MONOTONIC) - start);
        std::this_thread::sleep_for(kPause);
    }
    publisher.finish();
    std::printf("DIRECT");
    for (double call : calls) std::printf(" %.9f", call);
    std::printf("\n");
    return 0;
}

int throughput(CORBA::ORB_ptr orb, const char *channel, long scans, double rate) {
    services::Publisher publisher(orb, options(channel), quiet);
    if (!waitConnected(publisher)) return 1;
    std::vector<services::ScanRecord> ready;
    for (long i = 0; i < scans; ++i) ready.push_back(scanNumbered(static_cast<uint64_t>(i)));
    std::printf("START %.9f\n", clockSeconds(CLOCK_REALTIME));
    std::fflush(stdout);
    const double start = clockSeconds(CLOCK_MONOTONIC);
    long offered = 0;
    for (services::ScanRecord &scan : ready) {
        const double due = start + static_cast<double>(offered++) / rate;
        while (clockSeconds(CLOCK_MONOTONIC) < due || publisher.queued() + 1 >= kQueueLength)
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        scan.arrivalTime = clockSeconds(CLOCK_REALTIME);
        publisher.offer(std::move(scan));
    }
    publisher.finish();
    const services::PublisherCounts counts = publisher.counts();
    std::printf("SENT %" PRIu64 " DROPPED %" PRIu64 "\n", counts.sent, counts.droppedQueueFull + counts.droppedUnsent);
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: see the top of PublishPeer.cpp\n");
        return 2;
    }
    const std::string mode = argv[1];
    const std::string initRef = std::string("NameService=") + argv[2];
    char option[] = "-ORBInitRef";
    std::vector<char *> orbArgv = {argv[0], option, const_cast<char *>(initRef.c_str()), nullptr};
    int orbArgc = 3;
    CORBA::ORB_var orb = CORBA::ORB_init(orbArgc, orbArgv.data());
    int status = 2;
    try {
        if (mode == "latency" && argc == 6)
            status = latency(orb, argv[3], argv[4], std::atol(argv[5]));
        else if (mode == "throughput" && argc == 6)
            status = throughput(orb, argv[3], std::atol(argv[4]), std::atof(argv[5]));
    } catch (const CORBA::Exception &e) {
        std::fprintf(stderr, "bench-publish-peer: CORBA exception %s\n", e._name());
        status = 1;
    }
    std::fflush(stdout);
    orb->destroy();
    return status;
}

// bench-publish-peer: the publishing end of the publish rows, and the relay
// of their limit, each in a process of its own. Prints its results on the
// standard output, one line each.
//
//   bench-publish-peer latency NAMESERVICE CHANNEL DIRECT RELAY ROUNDS
//     per round: one scan offered to a publisher on CHANNEL, the same scan
//     in one direct call to the ScanTake at DIRECT, and in one call to the
//     ScanTake at RELAY, a pause after each; each carries in its arrival
//     time when it left (before its event was built). Then "DIRECT
//     <seconds of each direct call, reply included> ...".
//   bench-publish-peer relay TARGET
//     a ScanTake that passes each event on to the ScanTake at TARGET before
//     it returns, as a channel that forwards synchronously would; prints
//     "IOR <its reference>" and serves until it is ended.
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
cli::Scan scanNumbered(uint64_t sequence) {
    cli::Scan scan;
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

ScanTake_ptr scanTakeAt(CORBA::ORB_ptr orb, const char *ior) {
    CORBA::Object_var object = orb->string_to_object(ior);
    omniORB::setClientCallTimeout(object, kCallTimeoutMs);
    return ScanTake::_narrow(object);
}

// One call of `scan` to `take`, its event built after the scan left as the
// publisher builds it; the seconds until the reply.
double callWith(ScanTake_ptr take, cli::Scan scan) {
    scan.arrivalTime = clockSeconds(CLOCK_REALTIME);
    const double start = clockSeconds(CLOCK_MONOTONIC);
    CORBA::Any event;
    services::putScan(event, scan, services::EventType::Scan);
    take->take(event);
    return clockSeconds(CLOCK_MONOTONIC) - start;
}

int latency(CORBA::ORB_ptr orb, const char *channel, const char *directIor, const char *relayIor, long rounds) {
    ScanTake_var direct = scanTakeAt(orb, directIor);
    ScanTake_var relay = scanTakeAt(orb, relayIor);
    services::Publisher publisher(orb, options(channel), quiet);
    if (!waitConnected(publisher)) return 1;
    // Opens both connections (the relay's to its target too); the
    // receiver leaves out scans numbered beyond the rounds.
    const cli::Scan opening = scanNumbered(static_cast<uint64_t>(rounds));
    callWith(direct, opening);
    callWith(relay, opening);
    std::vector<double> calls;
    for (long round = 0; round < rounds; ++round) {
        cli::Scan scan = scanNumbered(static_cast<uint64_t>(round));
        scan.arrivalTime = clockSeconds(CLOCK_REALTIME);
        publisher.offer(scan);
        std::this_thread::sleep_for(kPause);
        calls.push_back(callWith(direct, scan));
        std::this_thread::sleep_for(kPause);
        callWith(relay, scan);
        std::this_thread::sleep_for(kPause);
    }
    publisher.finish();
    std::printf("DIRECT");
    for (double call : calls) std::printf(" %.9f", call);
    std::printf("\n");
    return 0;
}

// Passes every event on before it returns, from the ORB's thread that
// received it: no hand-off to another thread on the way.
class Relay : public POA_ScanTake {
public:
    explicit Relay(ScanTake_ptr target) : target_(ScanTake::_duplicate(target)) {}
    void take(const CORBA::Any &event) override { target_->take(event); }

private:
    ScanTake_var target_;
};

int relay(CORBA::ORB_ptr orb, const char *targetIor) {
    ScanTake_var target = scanTakeAt(orb, targetIor);
    CORBA::Object_var root = orb->resolve_initial_references("RootPOA");
    PortableServer::POA_var poa = PortableServer::POA::_narrow(root);
    PortableServer::POAManager_var manager = poa->the_POAManager();
    manager->activate();
    Relay servant(target);
    PortableServer::ObjectId_var id = poa->activate_object(&servant);
    CORBA::Object_var ref = poa->id_to_reference(id.in());
    CORBA::String_var ior = orb->object_to_string(ref);
    std::printf("IOR %s\n", ior.in());
    std::fflush(stdout);
    orb->run();  // until the bench ends the process
    return 0;
}

int throughput(CORBA::ORB_ptr orb, const char *channel, long scans, double rate) {
    services::Publisher publisher(orb, options(channel), quiet);
    if (!waitConnected(publisher)) return 1;
    std::vector<cli::Scan> ready;
    for (long i = 0; i < scans; ++i) ready.push_back(scanNumbered(static_cast<uint64_t>(i)));
    std::printf("START %.9f\n", clockSeconds(CLOCK_REALTIME));
    std::fflush(stdout);
    const double start = clockSeconds(CLOCK_MONOTONIC);
    long offered = 0;
    for (cli::Scan &scan : ready) {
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
    if (argc < 3) {
        std::fprintf(stderr, "usage: see the top of PublishPeer.cpp\n");
        return 2;
    }
    const std::string mode = argv[1];
    // The relay needs no naming service; the other modes name theirs.
    const std::string initRef = std::string("NameService=") + (mode == "relay" ? "corbaname::127.0.0.1" : argv[2]);
    char option[] = "-ORBInitRef";
    std::vector<char *> orbArgv = {argv[0], option, const_cast<char *>(initRef.c_str()), nullptr};
    int orbArgc = 3;
    CORBA::ORB_var orb = CORBA::ORB_init(orbArgc, orbArgv.data());
    int status = 2;
    try {
        if (mode == "latency" && argc == 7)
            status = latency(orb, argv[3], argv[4], argv[5], std::atol(argv[6]));
        else if (mode == "relay" && argc == 3)
            status = relay(orb, argv[2]);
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

// Scans through an event channel between two processes, the publisher in
// bench-publish-peer and the subscribers here: the time from a scan's
// arrival at the publisher to a subscriber holding it, beside the same
// scan relayed by a process in between that forwards each call before it
// returns (the channel's two calls without its queues), with one direct
// call in the notes; and the scans per second that reach four subscribers
// with none lost.
#include "ChildProcess.h"
#include "CpuPin.h"
#include "Figure.h"
#include "Paired.h"
#include "PeerResults.h"
#include "RateRamp.h"
#include "ScanTakeStub.h"

#include <LocalServices.h>
#include <RangeScanStub.h>
#include <ScanEvent.h>
#include <Subscriber.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <time.h>

namespace {

using bench::micros;
using bench::numbersAfter;
using bench::quantile;

// The 99th percentile is the 40th-worst of these. Of 1000 rounds it would be
// the 10th-worst, and its ratio to the relay's moves from 1.1 to 3.4 between
// runs on a quiet machine; of 4000, from 1.5 to 2.5, the row taking 31 s.
constexpr long kRounds = 4000;
// The latency rows keep both ends, the relay and the event service on a few
// fixed processors (the services, the peer and the relay inherit the mask),
// as the IIOP rows do: the figures then move less with where the scheduler
// puts them.
constexpr int kProcessors = 2;
// Offered in turn until one loses scans, each for this long.
const std::vector<double> kOfferedRates = {1000, 2000, 4000, 8000};
constexpr double kThroughputSeconds = 1.5;
constexpr int kSubscribers = 4;
// The channel beside the relay. Both make two IIOP calls with a process in
// between; the channel also hands each scan from thread to thread four
// times (the publisher's queue, twice inside the event service between its
// supplier and consumer proxies, the subscriber's queue), which the queues
// need and the relay does without: six thread wake-ups on the way against
// the relay's two, so three relays at most. Measured on 16 cores shared
// with other work, the median came to 2.0 to 2.4 relays, the 99th
// percentile, which the other work moves more, to 1.0 to 2.8; on a quiet
// machine, 2.1 to 2.3 and 1.5 to 2.5.
constexpr double kLatencyTarget = 3;
constexpr double kScansPerSecondTarget = 1000;
constexpr double kStartSeconds = 20;
constexpr double kRunSeconds = 120;

std::chrono::milliseconds waitOf(double seconds) {
    return std::chrono::milliseconds(static_cast<long long>(seconds * 1000));
}

// The peer ends by itself after its last line; it gets a while for that.
testsupport::ChildOptions peerOptions() { return testsupport::linesOnOutput(std::chrono::seconds(5)); }

// The naming and event services for every row, and this process's ORB
// pointed at them with its POA active. The ORB takes one naming service
// for the life of the process, so the services are started once.
struct Services {
    localservices::TempDir dir;
    localservices::NamingService naming{"127.0.0.1", dir};
    localservices::EventService events{"127.0.0.1", naming, dir};
    CORBA::ORB_var orb;
    PortableServer::POA_var poa;

    Services() {
        if (!naming.ready() || !events.ready()) throw std::runtime_error("the naming or event service did not start");
        int argc = 0;
        orb = CORBA::ORB_init(argc, nullptr);
        CORBA::Object_var naming_ref = orb->string_to_object(naming.reference().c_str());
        orb->register_initial_reference("NameService", naming_ref);
        CORBA::Object_var root = orb->resolve_initial_references("RootPOA");
        poa = PortableServer::POA::_narrow(root);
        PortableServer::POAManager_var manager = poa->the_POAManager();
        manager->activate();
    }
};

Services &services() {
    static Services running;
    return running;
}

// What one subscriber received: the latency of each scan and its sequence.
class Receipts {
public:
    void take(const services::ReceivedScan &scan) {
        const double now = bench::realtimeSeconds();
        std::lock_guard<std::mutex> lock(mutex_);
        latencies_.push_back(now - scan.scan.arrivalTime);
        if (scan.scan.sequence == expected_)
            ++expected_;
        else
            ++outOfOrder_;
        last_ = now;
    }
    size_t count() {
        std::lock_guard<std::mutex> lock(mutex_);
        return latencies_.size();
    }
    std::vector<double> latencies() {
        std::lock_guard<std::mutex> lock(mutex_);
        return latencies_;
    }
    double last() {
        std::lock_guard<std::mutex> lock(mutex_);
        return last_;
    }
    // Received once each and in order.
    bool inOrder() {
        std::lock_guard<std::mutex> lock(mutex_);
        return outOfOrder_ == 0;
    }

private:
    std::mutex mutex_;
    std::vector<double> latencies_;
    uint64_t expected_ = 0;
    uint64_t outOfOrder_ = 0;
    double last_ = 0;
};

struct Subscription {
    Receipts receipts;
    std::unique_ptr<services::Subscriber> subscriber;

    Subscription(Services &s, const std::string &channel) {
        services::SubscriberOptions options;
        options.channelName = channel;
        options.queueLength = 4096;
        options.maxAge = 0;  // every scan counts in the latency, however late
        subscriber = std::make_unique<services::Subscriber>(
            s.orb, s.poa, options, [this](const services::ReceivedScan &scan) { receipts.take(scan); },
            [](const std::string &) {});
    }
};

void waitUntil(const std::function<bool()> &done, double seconds, const char *what) {
    const double giveUp = bench::realtimeSeconds() + seconds;
    while (!done()) {
        if (bench::realtimeSeconds() > giveUp) throw std::runtime_error(what);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// The end of the direct and the relayed path: what each call brings is
// taken out of its Any as the subscriber takes it, and timed from when the
// scan left the peer, as the channel's scans are.
class Take : public POA_ScanTake {
public:
    explicit Take(long rounds) : rounds_(rounds) {}
    void take(const CORBA::Any &event) override {
        const std::optional<services::ReceivedScan> scan = services::takeScan(event, services::LaserdataLayout());
        const double now = bench::realtimeSeconds();
        std::lock_guard<std::mutex> lock(mutex_);
        if (!scan) {
            ++wrong_;
            return;
        }
        // The peer's opening call carries a number beyond the rounds.
        if (scan->scan.sequence < static_cast<uint64_t>(rounds_)) latencies_.push_back(now - scan->scan.arrivalTime);
    }
    std::vector<double> latencies() {
        std::lock_guard<std::mutex> lock(mutex_);
        return latencies_;
    }
    // Every round came, and each held a scan.
    bool complete() {
        std::lock_guard<std::mutex> lock(mutex_);
        return wrong_ == 0 && latencies_.size() == static_cast<size_t>(rounds_);
    }

private:
    const long rounds_;
    std::mutex mutex_;
    std::vector<double> latencies_;
    long wrong_ = 0;
};

// A Take active in the POA while it lives, and its reference.
struct ActiveTake {
    Take servant{kRounds};
    PortableServer::POA_var poa;
    PortableServer::ObjectId_var id;
    std::string ior;

    explicit ActiveTake(Services &s) : poa(PortableServer::POA::_duplicate(s.poa)) {
        id = poa->activate_object(&servant);
        CORBA::Object_var ref = poa->id_to_reference(id.in());
        CORBA::String_var text = s.orb->object_to_string(ref);
        ior = text.in();
    }
    ~ActiveTake() {
        try {
            poa->deactivate_object(id.in());
        } catch (const CORBA::Exception &) {
            // The POA is gone already.
        }
    }
};

std::string iorFrom(testsupport::ChildProcess &relay) {
    const std::string line = relay.requireLine(waitOf(kStartSeconds));
    if (line.compare(0, 4, "IOR ") != 0) throw std::runtime_error("unexpected relay line: " + line);
    return line.substr(4);
}

void publishLatency(benchmark::State &state) {
    bench::CpuPin pin(kProcessors);
    try {
        Services &s = services();
        Subscription subscription(s, "latency");
        waitUntil([&] { return subscription.subscriber->connected(); }, kStartSeconds,
                  "the subscriber did not connect");
        ActiveTake direct(s), relayed(s);
        testsupport::ChildProcess relay({PUBLISH_PEER, "relay", relayed.ior}, peerOptions());
        const std::string relayIor = iorFrom(relay);
        std::vector<double> roundTrips;
        for (auto _ : state) {
            testsupport::ChildProcess peer({PUBLISH_PEER, "latency", s.naming.reference(), "latency", direct.ior,
                                            relayIor, std::to_string(kRounds)},
                                           peerOptions());
            roundTrips = numbersAfter(peer.requireLine(waitOf(kRunSeconds)), "DIRECT");
            waitUntil([&] { return subscription.receipts.count() >= static_cast<size_t>(kRounds); }, kStartSeconds,
                      "scans were lost on the way");
            state.SetIterationTime(1);
        }
        const std::vector<double> latencies = subscription.receipts.latencies();
        if (!subscription.receipts.inOrder() || !direct.servant.complete() || !relayed.servant.complete() ||
            roundTrips.size() != static_cast<size_t>(kRounds))
            throw std::runtime_error("scans came out of order, or the direct or relayed calls went wrong");
        for (double q : {0.5, 0.99}) {
            bench::Figure figure;
            figure.name = q == 0.5 ? "publish/latency_p50" : "publish/latency_p99";
            figure.subject = quantile(latencies, q);
            figure.limit = quantile(relayed.servant.latencies(), q);
            figure.target = kLatencyTarget;
            figure.notes = "through the channel " + micros(figure.subject) + ", relayed " + micros(figure.limit) +
                           ", one direct call " + micros(quantile(direct.servant.latencies(), q)) + " (" +
                           micros(quantile(roundTrips, q)) + " with its reply), " + std::to_string(kRounds) +
                           " scans of 682 values";
            bench::reportFigure(figure);
        }
    } catch (const CORBA::Exception &e) {
        state.SkipWithError((std::string("CORBA exception ") + e._name()).c_str());
    } catch (const std::exception &e) {
        state.SkipWithError(e.what());
    }
}

// Every scan of one run at `rate` a second reaches each of four
// subscribers; the scans per second that reached them all, or 0 if any
// was lost.
double losslessRate(Services &s, double rate) {
    const std::string channel = "throughput-" + std::to_string(static_cast<long>(rate));
    const long scans = static_cast<long>(rate * kThroughputSeconds);
    std::vector<std::unique_ptr<Subscription>> subscriptions;
    for (int i = 0; i < kSubscribers; ++i) subscriptions.push_back(std::make_unique<Subscription>(s, channel));
    for (auto &subscription : subscriptions)
        waitUntil([&] { return subscription->subscriber->connected(); }, kStartSeconds, "a subscriber did not connect");
    testsupport::ChildProcess peer(
        {PUBLISH_PEER, "throughput", s.naming.reference(), channel, std::to_string(scans), std::to_string(rate)},
        peerOptions());
    const double start = numbersAfter(peer.requireLine(waitOf(kStartSeconds)), "START").at(0);
    const std::vector<double> sent = numbersAfter(peer.requireLine(waitOf(kRunSeconds)), "SENT");
    double end = 0;
    for (auto &subscription : subscriptions) {
        const bool all = [&] {
            try {
                waitUntil([&] { return subscription->receipts.count() >= static_cast<size_t>(scans); }, 5, "");
                return true;
            } catch (const std::runtime_error &) {
                return false;
            }
        }();
        if (!all || !subscription->receipts.inOrder() || sent.empty() || sent[0] != scans) return 0;
        end = std::max(end, subscription->receipts.last());
    }
    return scans / (end - start);
}

void publishThroughput(benchmark::State &state) {
    try {
        Services &s = services();
        bench::RampResult best;
        for (auto _ : state) {
            best = bench::rampUntilLoss(kOfferedRates, [&](double rate) { return losslessRate(s, rate); });
            state.SetIterationTime(1);
        }
        char notes[160];
        snprintf(notes, sizeof notes,
                 "%.0f scans/s to each of %d subscribers with none lost (offered %.0f/s; the next rate lost some "
                 "or was the last tried)",
                 best.reached, kSubscribers, best.offered);
        bench::reportThroughput("publish/throughput", best.reached, kScansPerSecondTarget, notes);
    } catch (const CORBA::Exception &e) {
        state.SkipWithError((std::string("CORBA exception ") + e._name()).c_str());
    } catch (const std::exception &e) {
        state.SkipWithError(e.what());
    }
}

}  // namespace

BENCHMARK(publishLatency)->Name("publish/latency")->UseManualTime()->Iterations(1);
BENCHMARK(publishThroughput)->Name("publish/throughput")->UseManualTime()->Iterations(1);

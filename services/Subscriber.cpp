#include "Subscriber.h"

#include "ChannelProxy.h"
#include "Orb.h"

#include <COS/CosEventComm.hh>

#include <cstdio>

namespace services {

namespace {

// How often the watch asks the channel whether it still knows us, and how
// often it looks at the time since the last scan.
constexpr std::chrono::milliseconds kCheckPeriod(1000);
constexpr std::chrono::milliseconds kWatchStep(100);
// The silence that starts a new connection doubles while no scan comes,
// up to this.
constexpr std::chrono::milliseconds kLongestSilence(1000);
constexpr unsigned kQuietStreak = 10;
constexpr std::chrono::milliseconds kQuietSilence(5000);

std::string seconds(double s) {
    char text[32];
    snprintf(text, sizeof text, "%.1f", s);
    return text;
}

}  // namespace

// The servant is reference counted: the POA holds it while it is active
// and lets it go only when the last call in progress has returned, which
// may be after the subscriber is gone. So the subscriber drops its own
// reference instead of deleting it, and cuts it off from itself first.
class Subscriber::Consumer : public POA_CosEventComm::PushConsumer {
public:
    explicit Consumer(Subscriber &owner) : owner_(&owner) {}
    void push(const CORBA::Any &event) override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (owner_ != nullptr) owner_->receive(event);
    }
    // The channel let go of us; the watch connects again.
    void disconnect_push_consumer() override {}
    // Calls in progress end first; later ones reach nobody.
    void cutOff() {
        std::lock_guard<std::mutex> lock(mutex_);
        owner_ = nullptr;
    }

private:
    std::mutex mutex_;
    Subscriber *owner_;
};

Subscriber::Subscriber(CORBA::ORB_ptr orb, PortableServer::POA_ptr poa, SubscriberOptions options, ScanHandler handler,
                       Say say)
    : options_(std::move(options)),
      directory_(orb, options_.factoryName, options_.callTimeoutMs),
      say_(say),
      link_("channel '" + options_.channelName + "'", std::move(say)),
      handler_(std::move(handler)),
      poa_(PortableServer::POA::_duplicate(poa)),
      consumer_(new Consumer(*this)),
      inbox_(options_.queueLength),
      check_(options_.maxAge) {
    try {
        consumerId_ = poa_->activate_object(consumer_);
        CORBA::Object_var object = poa_->id_to_reference(consumerId_.in());
        consumerRef_ = CosEventComm::PushConsumer::_narrow(object);
    } catch (...) {
        consumer_->_remove_ref();
        throw;
    }
    delivery_ = std::thread([this] { deliverAll(); });
    thread_ = std::thread([this] { run(); });
}

Subscriber::~Subscriber() {
    {
        std::lock_guard<std::mutex> lock(stopMutex_);
        stopping_ = true;
    }
    stopSignal_.notify_all();
    thread_.join();
    disconnect();
    consumer_->cutOff();
    try {
        poa_->deactivate_object(consumerId_.in());
    } catch (const CORBA::Exception &) {
        // Already gone with the POA.
    }
    consumer_->_remove_ref();
    consumer_ = nullptr;
    inbox_.close();
    delivery_.join();
}

SubscriberCounts Subscriber::counts() const {
    SubscriberCounts counts;
    {
        std::lock_guard<std::mutex> lock(arrivalMutex_);
        counts.arrivals = check_.counts();
        counts.silentReconnections = silentReconnections_;
    }
    counts.droppedBehind = inbox_.dropped();
    counts.foreign = foreign_.load();
    counts.reconnections = link_.reconnections() + counts.silentReconnections;
    return counts;
}

bool Subscriber::waitConnected(std::chrono::milliseconds limit, std::string &reason) {
    std::unique_lock<std::mutex> lock(stopMutex_);
    if (stopSignal_.wait_for(lock, limit, [this] { return connected_.load() || stopping_; })) return connected_.load();
    reason = lastFailure_.empty() ? "no answer" : lastFailure_;
    return false;
}

void Subscriber::receive(const CORBA::Any &event) {
    std::optional<ReceivedScan> scan = takeScan(event, options_.layout);
    if (!scan) {
        ++foreign_;
        return;
    }
    std::string line;
    cli::ArrivalCheck::Seen seen;
    {
        std::lock_guard<std::mutex> lock(arrivalMutex_);
        seen = check_.check(scan->scan, scan->type == EventType::Scan, cli::wallClockSeconds());
        const auto now = std::chrono::steady_clock::now();
        if (toldSilence_)
            line = "scans from channel '" + options_.channelName + "' come again after " +
                   seconds(std::chrono::duration<double>(now - lastScan_).count()) + " s";
        toldSilence_ = false;
        silentStreak_ = 0;
        lastScan_ = now;
        anyScan_ = true;
        const std::string news = news_.note(seen, scan->scan.sequence, check_, now);
        if (!news.empty()) line += (line.empty() ? "" : "; ") + news;
    }
    if (!line.empty()) say_(line);
    if (seen.verdict == cli::ArrivalCheck::Verdict::take) inbox_.push(std::move(*scan));
}

void Subscriber::deliverAll() {
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(stopMutex_);
            if (stopping_) return;
        }
        std::optional<ReceivedScan> scan = inbox_.pop(std::chrono::milliseconds(100));
        if (scan) handler_(*scan);
    }
}

void Subscriber::pause(std::chrono::milliseconds wait) {
    std::unique_lock<std::mutex> lock(stopMutex_);
    stopSignal_.wait_for(lock, wait, [this] { return stopping_; });
}

bool Subscriber::connect(std::string &reason) {
    return connectProxy(
        directory_, options_.channelName, proxy_,
        [](CosEventChannelAdmin::EventChannel_ptr channel) { return channel->for_consumers(); },
        [](CosEventChannelAdmin::ConsumerAdmin_ptr admin) { return admin->obtain_push_supplier(); },
        [this](CosEventChannelAdmin::ProxyPushSupplier_ptr proxy) { proxy->connect_push_consumer(consumerRef_.in()); },
        reason);
}

// The event service keeps its proxies across a restart, so one that
// answers again serves on; one it no longer knows needs a new connection.
bool Subscriber::stillConnected(std::string &reason, bool &forgotten) {
    forgotten = false;
    try {
        if (!proxy_->_non_existent()) return true;
        forgotten = true;
        reason = "the channel no longer knows this subscriber";
    } catch (const CORBA::OBJECT_NOT_EXIST &e) {
        forgotten = true;
        reason = describe(e);
    } catch (const CORBA::Exception &e) {
        reason = describe(e);
    }
    return false;
}

// Scans came, then none for a few scan periods: the channel's connection to
// us may be stuck behind lost packets, so a new proxy makes it call us
// afresh. While none comes, the silence allowed doubles up to a second;
// after kQuietStreak new connections in vain (the publisher has gone, not
// the link: a cut link fails the watch's own calls) it is kQuietSilence.
bool Subscriber::silent() {
    std::string line;
    {
        std::lock_guard<std::mutex> lock(arrivalMutex_);
        if (!anyScan_) return false;
        const auto now = std::chrono::steady_clock::now();
        const double period = check_.period();
        auto allowed = std::max<std::chrono::milliseconds>(
            kLeastSilence, std::chrono::milliseconds(static_cast<long>(kSilentPeriods * period * 1000)));
        for (unsigned i = 0; i < silentStreak_ && allowed < kLongestSilence; ++i) allowed *= 2;
        if (silentStreak_ >= kQuietStreak) allowed = std::max(allowed, kQuietSilence);
        const auto since = now - std::max(lastScan_, lastSilentReconnect_);
        if (since < allowed) return false;
        if (!toldSilence_)
            line = "no scan from channel '" + options_.channelName + "' for " +
                   seconds(std::chrono::duration<double>(now - lastScan_).count()) +
                   " s; connecting anew until scans come";
        toldSilence_ = true;
        ++silentReconnections_;
        ++silentStreak_;
        lastSilentReconnect_ = now;
    }
    if (!line.empty()) say_(line);
    return true;
}

void Subscriber::run() {
    auto nextCheck = std::chrono::steady_clock::now() + kCheckPeriod;
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(stopMutex_);
            if (stopping_) return;
        }
        std::string reason;
        if (CORBA::is_nil(proxy_)) {
            if (connect(reason)) {
                // The proxy left behind when the link went: once the channel
                // answers again it must stop calling us, or each scan would
                // come twice.
                releaseProxy(abandoned_, [](CosEventChannelAdmin::ProxyPushSupplier_ptr proxy) {
                    proxy->disconnect_push_supplier();
                });
                {
                    std::lock_guard<std::mutex> lock(stopMutex_);
                    if (!link_.isConnected()) link_.connected();
                    connected_ = true;
                }
                stopSignal_.notify_all();
                nextCheck = std::chrono::steady_clock::now() + kCheckPeriod;
                pause(kWatchStep);
            } else {
                {
                    std::lock_guard<std::mutex> lock(stopMutex_);
                    lastFailure_ = reason;
                }
                pause(link_.failed(reason));
            }
            continue;
        }
        if (silent()) {
            disconnect();  // the next round connects anew
            continue;
        }
        if (std::chrono::steady_clock::now() < nextCheck) {
            pause(kWatchStep);
            continue;
        }
        bool forgotten = false;
        if (stillConnected(reason, forgotten)) {
            nextCheck = std::chrono::steady_clock::now() + kCheckPeriod;
            pause(kWatchStep);
            continue;
        }
        // Whatever the channel still holds of us may wait behind a stuck
        // connection: once it answers again, a new proxy takes the scans.
        abandoned_ = proxy_;
        proxy_ = CosEventChannelAdmin::ProxyPushSupplier::_nil();
        connected_ = false;
        pause(link_.failed(reason));
    }
}

void Subscriber::disconnect() {
    releaseProxy(abandoned_, [](CosEventChannelAdmin::ProxyPushSupplier_ptr proxy) { proxy->disconnect_push_supplier(); });
    releaseProxy(proxy_, [](CosEventChannelAdmin::ProxyPushSupplier_ptr proxy) { proxy->disconnect_push_supplier(); });
    connected_ = false;
}

}  // namespace services

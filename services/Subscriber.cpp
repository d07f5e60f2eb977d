#include "Subscriber.h"

#include "ChannelProxy.h"
#include "Orb.h"

#include <COS/CosEventComm.hh>

namespace services {

namespace {

constexpr std::chrono::milliseconds kCheckPeriod(1000);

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
      link_("channel '" + options_.channelName + "'", std::move(say)),
      handler_(std::move(handler)),
      poa_(PortableServer::POA::_duplicate(poa)),
      consumer_(new Consumer(*this)),
      inbox_(options_.queueLength) {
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

void Subscriber::receive(const CORBA::Any &event) { inbox_.push(event); }

void Subscriber::deliverAll() {
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(stopMutex_);
            if (stopping_) return;
        }
        std::optional<CORBA::Any> event = inbox_.pop(std::chrono::milliseconds(100));
        if (!event) continue;
        std::optional<ReceivedScan> scan = takeScan(*event, options_.layout);
        if (scan)
            handler_(*scan);
        else
            ++foreign_;
    }
}

void Subscriber::pause(std::chrono::milliseconds wait) {
    std::unique_lock<std::mutex> lock(stopMutex_);
    stopSignal_.wait_for(lock, wait, [this] { return stopping_; });
}

bool Subscriber::connect(std::string &reason) {
    return connectProxy(
        directory_, options_.channelName, proxy_,
        [](CosEventChannelAdmin::EventChannel_ptr channel) {
            CosEventChannelAdmin::ConsumerAdmin_var admin = channel->for_consumers();
            return admin->obtain_push_supplier();
        },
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

void Subscriber::run() {
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(stopMutex_);
            if (stopping_) return;
        }
        std::string reason;
        if (CORBA::is_nil(proxy_)) {
            if (connect(reason)) {
                link_.connected();
                connected_ = true;
                pause(kCheckPeriod);
            } else {
                pause(link_.failed(reason));
            }
            continue;
        }
        bool forgotten = false;
        if (stillConnected(reason, forgotten)) {
            if (!link_.isConnected()) link_.connected();
            connected_ = true;
            pause(kCheckPeriod);
            continue;
        }
        connected_ = false;
        if (forgotten) proxy_ = CosEventChannelAdmin::ProxyPushSupplier::_nil();
        pause(link_.failed(reason));
    }
}

void Subscriber::disconnect() {
    releaseProxy(proxy_, [](CosEventChannelAdmin::ProxyPushSupplier_ptr proxy) { proxy->disconnect_push_supplier(); });
    connected_ = false;
}

}  // namespace services

// Receives the scans of an event channel as a push consumer.
//
// The channel's calls only queue each event (a bounded queue that drops
// the oldest, counted), so a callback that falls behind never holds up the
// channel; a thread of the subscriber's own hands the scans to the callback
// in the order the channel sent them. Another thread of the subscriber's own connects (with a
// backoff until the channel is there), then looks after the connection
// every second: when the channel goes away it says so once, and when it is
// back it carries on, connecting again if the channel forgot it.
#ifndef RANGEFINDER_SERVICES_SUBSCRIBER_H
#define RANGEFINDER_SERVICES_SUBSCRIBER_H

#include "ChannelDirectory.h"
#include "DropOldestQueue.h"
#include "Reconnect.h"
#include "ScanEvent.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace services {

struct SubscriberOptions {
    std::string channelName;
    size_t queueLength = 256;  // events waiting for the callback
    LaserdataLayout layout;    // where the slots of a Laserdata lie
    std::string factoryName = kDefaultFactoryName;
    unsigned callTimeoutMs = 2000;
};

using ScanHandler = std::function<void(const ReceivedScan &scan)>;

class Subscriber {
public:
    Subscriber(CORBA::ORB_ptr orb, PortableServer::POA_ptr poa, SubscriberOptions options, ScanHandler handler,
               Say say);
    // Disconnects from the channel; no callback runs after it returns.
    ~Subscriber();
    Subscriber(const Subscriber &) = delete;
    Subscriber &operator=(const Subscriber &) = delete;

    bool connected() const { return connected_.load(); }
    // Events that held neither event type.
    uint64_t foreignEvents() const { return foreign_.load(); }
    // Events pushed out of the full queue before the callback saw them.
    uint64_t dropped() const { return inbox_.dropped(); }

private:
    class Consumer;
    void run();
    void deliverAll();
    void pause(std::chrono::milliseconds wait);
    bool connect(std::string &reason);
    bool stillConnected(std::string &reason, bool &forgotten);
    void receive(const CORBA::Any &event);
    void disconnect();

    const SubscriberOptions options_;
    ChannelDirectory directory_;
    Reconnect link_;
    ScanHandler handler_;
    PortableServer::POA_var poa_;
    Consumer *consumer_;  // reference counted; see Subscriber.cpp
    PortableServer::ObjectId_var consumerId_;
    CosEventComm::PushConsumer_var consumerRef_;
    CosEventChannelAdmin::ProxyPushSupplier_var proxy_;
    DropOldestQueue<CORBA::Any> inbox_;
    std::mutex stopMutex_;
    std::condition_variable stopSignal_;
    bool stopping_ = false;
    std::atomic<bool> connected_{false};
    std::atomic<uint64_t> foreign_{0};
    std::thread thread_;
    std::thread delivery_;
};

}  // namespace services

#endif

// Receives the scans of an event channel as a push consumer.
//
// The channel's calls check each scan (ArrivalCheck: gaps counted as lost
// upstream, scans out of order or stale dropped and counted) and queue it
// (a bounded queue that drops the oldest, counted), so a callback that
// falls behind never holds up the channel; a thread of the subscriber's own
// hands the scans to the callback in order. Another thread connects (with
// a backoff until the channel is there) and looks after the connection:
// when the channel goes away it says so once and, once it answers again,
// connects anew; when scans stop coming for a few scan periods it connects
// anew too, so that the channel reaches it on a fresh connection rather
// than one that waits out TCP's retransmission back-off.
#ifndef RANGEFINDER_SERVICES_SUBSCRIBER_H
#define RANGEFINDER_SERVICES_SUBSCRIBER_H

#include "ChannelDirectory.h"
#include "Reconnect.h"
#include "ScanEvent.h"

#include <ArrivalCheck.h>
#include <DropOldestQueue.h>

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
    size_t queueLength = 256;  // scans waiting for the callback
    LaserdataLayout layout;    // where the slots of a Laserdata lie
    std::string factoryName = kDefaultFactoryName;
    // Short enough that a call lost in a partition ends soon after the
    // partition does.
    unsigned callTimeoutMs = 1000;
    double maxAge = -1;  // seconds; as ArrivalCheck takes it
};

struct SubscriberCounts {
    cli::ArrivalCounts arrivals;
    uint64_t droppedBehind = 0;  // pushed out of the full queue before the callback saw them
    uint64_t foreign = 0;        // events that held neither event type
    unsigned reconnections = 0;
    unsigned silentReconnections = 0;  // of them, made because no scan came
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
    SubscriberCounts counts() const;
    // Waits until the first connection is made or `limit` passes; false
    // then, with the last failure's reason.
    bool waitConnected(std::chrono::milliseconds limit, std::string &reason);

    // No scan for this many scan periods (and at least kLeastSilence) while
    // scans came before: connect anew.
    static constexpr double kSilentPeriods = 5;
    static constexpr std::chrono::milliseconds kLeastSilence{500};

private:
    class Consumer;
    void run();
    void deliverAll();
    void pause(std::chrono::milliseconds wait);
    bool connect(std::string &reason);
    bool stillConnected(std::string &reason, bool &forgotten);
    void receive(const CORBA::Any &event);
    bool silent();
    void disconnect();

    const SubscriberOptions options_;
    ChannelDirectory directory_;
    Say say_;
    Reconnect link_;
    ScanHandler handler_;
    PortableServer::POA_var poa_;
    Consumer *consumer_;  // reference counted; see Subscriber.cpp
    PortableServer::ObjectId_var consumerId_;
    CosEventComm::PushConsumer_var consumerRef_;
    CosEventChannelAdmin::ProxyPushSupplier_var proxy_;
    CosEventChannelAdmin::ProxyPushSupplier_var abandoned_;  // left when the link went; released once it is back
    cli::DropOldestQueue<ReceivedScan> inbox_;

    mutable std::mutex arrivalMutex_;  // the check, the gap line and the silence watch
    cli::ArrivalCheck check_;
    cli::ArrivalNews news_;
    std::chrono::steady_clock::time_point lastScan_{};
    bool anyScan_ = false;
    unsigned silentReconnections_ = 0;
    unsigned silentStreak_ = 0;  // new connections since the last scan
    std::chrono::steady_clock::time_point lastSilentReconnect_{};
    bool toldSilence_ = false;

    std::mutex stopMutex_;
    std::condition_variable stopSignal_;
    bool stopping_ = false;
    std::string lastFailure_;  // under stopMutex_
    std::atomic<bool> connected_{false};
    std::atomic<uint64_t> foreign_{0};
    std::thread thread_;
    std::thread delivery_;
};

}  // namespace services

#endif

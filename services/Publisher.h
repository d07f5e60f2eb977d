// Pushes scans into an event channel without ever holding up the caller.
//
// offer() puts a scan into a bounded queue and returns at once; a thread of
// the publisher's own takes scans from there and pushes them into the
// channel. When the queue is full the oldest scan goes (counted). When the
// channel or the naming service goes away the thread says so once, drops
// what it cannot send (counted) and tries again with a backoff until they
// are back.
#ifndef RANGEFINDER_SERVICES_PUBLISHER_H
#define RANGEFINDER_SERVICES_PUBLISHER_H

#include "ChannelDirectory.h"
#include "DropOldestQueue.h"
#include "Reconnect.h"
#include "ScanRecord.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace services {

struct PublisherOptions {
    std::string channelName;  // bound in the naming service
    EventType type = EventType::Scan;
    size_t queueLength = 64;  // scans waiting for the channel
    std::string factoryName = kDefaultFactoryName;
    unsigned callTimeoutMs = 2000;  // for every call to a service
};

struct PublisherCounts {
    uint64_t offered = 0;
    uint64_t sent = 0;
    uint64_t droppedQueueFull = 0;  // pushed out of the full queue
    uint64_t droppedUnsent = 0;     // a push that failed, or left in the queue at the end
    unsigned reconnections = 0;
};

class Publisher {
public:
    Publisher(CORBA::ORB_ptr orb, PublisherOptions options, Say say);
    ~Publisher();  // finish()es

    Publisher(const Publisher &) = delete;
    Publisher &operator=(const Publisher &) = delete;

    void offer(ScanRecord scan);
    // Sends what is queued while the channel takes it (a failed push ends
    // that), then disconnects; later offers are counted as unsent.
    void finish();
    PublisherCounts counts() const;
    size_t queued() const { return queue_.size(); }
    bool connected() const { return connected_.load(); }

private:
    void run();
    void pause(std::chrono::milliseconds wait);  // shorter when stopping
    bool connect(std::string &reason);
    bool send(const ScanRecord &scan, std::string &reason);
    void disconnect();
    void count(uint64_t PublisherCounts::*which);

    const PublisherOptions options_;
    ChannelDirectory directory_;
    Reconnect link_;
    DropOldestQueue<ScanRecord> queue_;
    CosEventChannelAdmin::ProxyPushConsumer_var proxy_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> connected_{false};
    mutable std::mutex countsMutex_;
    PublisherCounts counts_;
    std::thread thread_;
};

}  // namespace services

#endif

// Pushes scans into an event channel without ever holding up the caller.
//
// offer() puts a scan into a bounded queue and returns at once; a thread of
// the publisher's own takes scans from there and pushes them into the
// channel, in order on one connection and without waiting for a reply to
// each (a push whose reply nobody waits for), so a link's round trip does
// not bound the scans a second; every kConfirmPeriod one push waits for its
// reply, which shows the channel still takes them. When the queue holds
// kBehindMark scans or more it says at once that it falls behind, and
// again when it has caught up. When the queue is full the oldest scan goes
// (counted). When the channel or the naming service goes away the thread
// says so once, drops what it cannot send (counted) and tries again with a
// backoff until they are back.
#ifndef RANGEFINDER_SERVICES_PUBLISHER_H
#define RANGEFINDER_SERVICES_PUBLISHER_H

#include "ChannelDirectory.h"
#include "EventType.h"
#include "Reconnect.h"

#include <DropOldestQueue.h>
#include <Scan.h>

#include <atomic>
#include <chrono>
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
    // For every call to a service: short enough that a call lost in a
    // partition ends soon after the partition does.
    unsigned callTimeoutMs = 1000;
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

    void offer(cli::Scan scan);
    // Sends what is queued while the channel takes it (a failed push ends
    // that), then disconnects; later offers are counted as unsent.
    void finish();
    PublisherCounts counts() const;
    size_t queued() const { return queue_.size(); }
    bool connected() const { return connected_.load(); }
    // Waits until the first connection is made or `limit` passes; false
    // then, with the last failure's reason.
    bool waitConnected(std::chrono::milliseconds limit, std::string &reason);

    static constexpr std::chrono::milliseconds kConfirmPeriod{500};
    // Scans waiting that make the publisher say it falls behind.
    size_t behindMark() const;

private:
    void run();
    void pause(std::chrono::milliseconds wait);  // shorter when stopping
    bool connect(std::string &reason);
    bool send(const cli::Scan &scan, bool confirmed, std::string &reason);
    void tellBacklog(size_t waiting);
    void disconnect();
    void count(uint64_t PublisherCounts::*which);

    const PublisherOptions options_;
    ChannelDirectory directory_;
    Reconnect link_;
    cli::DropOldestQueue<cli::Scan> queue_;
    CosEventChannelAdmin::ProxyPushConsumer_var proxy_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> connected_{false};
    mutable std::mutex countsMutex_;  // the counts, the backlog's state and the last failure
    PublisherCounts counts_;
    std::string lastFailure_;
    bool behind_ = false;
    std::chrono::steady_clock::time_point behindSince_;
    uint64_t droppedWhenBehind_ = 0;
    Say say_;
    std::thread thread_;
};

}  // namespace services

#endif

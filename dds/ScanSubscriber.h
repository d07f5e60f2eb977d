// Receives a publisher's full records from DDS (`rangefinder publish --via
// dds`) and hands them on, one thread taking them from DDS as they come and
// another calling the consumer, so that a consumer that falls behind costs
// only its own oldest scans: DDS and the publisher never wait for it. Each
// record is checked as it comes (cli::ArrivalCheck: gaps counted as lost
// upstream, records out of order or stale dropped and counted).
#ifndef RANGEFINDER_DDS_SCANSUBSCRIBER_H
#define RANGEFINDER_DDS_SCANSUBSCRIBER_H

#include "Endpoints.h"

#include <ArrivalCheck.h>
#include <DropOldestQueue.h>
#include <Scan.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace rfdds {

struct SubscriberOptions {
    std::string name;
    uint32_t domain = 0;
    Delivery delivery;  // reliable matches reliable publishers only
    size_t queueLength = 256;
    double maxAge = -1;  // seconds; as cli::ArrivalCheck takes it
};

struct SubscriberCounts {
    uint64_t received = 0;        // records taken from DDS
    cli::ArrivalCounts arrivals;  // what the check made of them
    uint64_t droppedBehind = 0;   // pushed out of the queue because the consumer fell behind
};

struct ReceivedRecord {
    cli::Scan scan;
    std::string device;
};

class ScanSubscriber {
public:
    using Consumer = std::function<void(const ReceivedRecord &record)>;
    using Say = std::function<void(const std::string &line)>;

    // Joins the domain and starts reading; the consumer runs on a thread of
    // the subscriber's. `say` hears of gaps and stale records as they come,
    // at most one line a second. std::runtime_error when DDS refuses.
    ScanSubscriber(const SubscriberOptions &options, Consumer consumer, Say say);
    ~ScanSubscriber();  // stops both threads; the consumer is not called after it
    ScanSubscriber(const ScanSubscriber &) = delete;
    ScanSubscriber &operator=(const ScanSubscriber &) = delete;

    SubscriberCounts counts() const;
    // Writers matched now (publishers found).
    uint32_t publishers() const;

private:
    void takeLoop();
    void deliverLoop();
    void take();

    Consumer consumer_;
    Say say_;
    Entity participant_;
    Entity reader_;
    Entity waitset_;
    Entity stopCondition_;
    cli::DropOldestQueue<ReceivedRecord> queue_;
    mutable std::mutex mutex_;
    cli::ArrivalCheck check_;
    cli::ArrivalNews news_;
    uint64_t received_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread taker_;
    std::thread deliverer_;
};

}  // namespace rfdds

#endif

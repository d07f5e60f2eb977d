/*
 * Runs one worker thread that owns the channel connection, while callers only touch the queue and
 * the counters. run() loops through connecting, taking a scan and pushing it; a failed push clears
 * the proxy, which sends the loop back to connecting. stopping_ is how finish() reaches the
 * worker, and countsMutex_ guards the counters both sides update. proxy_ and link_ need no lock
 * because only the worker uses them while it runs.
 */
#include "Publisher.h"

#include "ChannelProxy.h"
#include "Orb.h"
#include "ScanEvent.h"

namespace services {

namespace {

constexpr std::chrono::milliseconds kPollWait(100);
constexpr std::chrono::milliseconds kStopCheck(20);

}  // namespace

Publisher::Publisher(CORBA::ORB_ptr orb, PublisherOptions options, Say say)
    : options_(std::move(options)),
      directory_(orb, options_.factoryName, options_.callTimeoutMs),
      link_("channel '" + options_.channelName + "'", std::move(say)),
      queue_(options_.queueLength) {
    // Started in the body, so the worker finds every member already constructed.
    thread_ = std::thread([this] { run(); });
}

Publisher::~Publisher() { finish(); }

void Publisher::finish() {
    stopping_ = true;
    queue_.close();
    if (thread_.joinable()) thread_.join();
}

void Publisher::offer(ScanRecord scan) {
    // After finish() no worker is left to take the scan, so it counts as offered and unsent at
    // once.
    if (!thread_.joinable()) {
        std::lock_guard<std::mutex> lock(countsMutex_);
        ++counts_.offered;
        ++counts_.droppedUnsent;
        return;
    }
    const bool dropped = queue_.push(std::move(scan));
    std::lock_guard<std::mutex> lock(countsMutex_);
    ++counts_.offered;
    if (dropped) ++counts_.droppedQueueFull;
}

PublisherCounts Publisher::counts() const {
    std::lock_guard<std::mutex> lock(countsMutex_);
    return counts_;
}

// Sleeps in 20 ms slices, so finish() need not sit out a backoff of up to 2 s.
void Publisher::pause(std::chrono::milliseconds wait) {
    const auto until = std::chrono::steady_clock::now() + wait;
    while (!stopping_ && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(kStopCheck);
}

bool Publisher::connect(std::string &reason) {
    return connectProxy(
        directory_, options_.channelName, proxy_,
        [](CosEventChannelAdmin::EventChannel_ptr channel) {
            CosEventChannelAdmin::SupplierAdmin_var admin = channel->for_suppliers();
            return admin->obtain_push_consumer();
        },
        [](CosEventChannelAdmin::ProxyPushConsumer_ptr proxy) {
            proxy->connect_push_supplier(CosEventComm::PushSupplier::_nil());
        },
        reason);
}

bool Publisher::send(const ScanRecord &scan, std::string &reason) {
    CORBA::Any event;
    putScan(event, scan, options_.type);
    try {
        proxy_->push(event);
        return true;
    } catch (const CORBA::Exception &e) {
        reason = describe(e);
    }
    return false;
}

void Publisher::count(uint64_t PublisherCounts::*which) {
    std::lock_guard<std::mutex> lock(countsMutex_);
    ++(counts_.*which);
    // Copied only here, so counts() shows a new reconnection once the next scan has been sent or
    // dropped unsent.
    counts_.reconnections = link_.reconnections();
}

void Publisher::run() {
    for (;;) {
        if (CORBA::is_nil(proxy_)) {
            if (stopping_) break;
            std::string reason;
            if (!connect(reason)) {
                pause(link_.failed(reason));
                continue;
            }
            link_.connected();
            connected_ = true;
        }
        // Once stopping, the queue is drained without waiting; before that, the 100 ms limit lets
        // an idle worker notice stopping_.
        std::optional<ScanRecord> scan = queue_.pop(stopping_ ? std::chrono::milliseconds(0) : kPollWait);
        if (!scan) {
            if (stopping_) break;
            continue;
        }
        std::string reason;
        if (send(*scan, reason)) {
            count(&PublisherCounts::sent);
            continue;
        }
        // The failed scan is not retried. With the proxy nil, a stopping worker leaves the loop at
        // the top, and what is still queued is counted as unsent.
        count(&PublisherCounts::droppedUnsent);
        proxy_ = CosEventChannelAdmin::ProxyPushConsumer::_nil();
        connected_ = false;
        pause(link_.failed(reason));
    }
    while (queue_.pop(std::chrono::milliseconds(0))) count(&PublisherCounts::droppedUnsent);
    disconnect();
}

void Publisher::disconnect() {
    releaseProxy(proxy_, [](CosEventChannelAdmin::ProxyPushConsumer_ptr proxy) { proxy->disconnect_push_consumer(); });
    connected_ = false;
}

}  // namespace services

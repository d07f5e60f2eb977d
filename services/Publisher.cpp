/*
 * Moves scans from the caller to an event channel through a bounded queue that one worker thread
 * empties. The worker connects while it holds no proxy, takes a scan and pushes it; on a failure
 * it drops both scan and proxy and waits before connecting again. The proxy and the link's state
 * are that thread's own, while the counts, the backlog's state and the last failure are shared
 * under one mutex. Once told to stop, a connected worker drains the queue before it leaves.
 */
#include "Publisher.h"

#include "ChannelProxy.h"
#include "Orb.h"
#include "ScanEvent.h"

#include <algorithm>
#include <cstdio>

namespace services {

namespace {

constexpr std::chrono::milliseconds kPollWait(100);
constexpr std::chrono::milliseconds kStopCheck(20);

}  // namespace

// The thread starts in the body, when the members its loop uses are built. Both threads may call
// `say`: the caller's through offer(), the worker's through its loop.
Publisher::Publisher(CORBA::ORB_ptr orb, PublisherOptions options, Say say)
    : options_(std::move(options)),
      directory_(orb, options_.factoryName, options_.callTimeoutMs),
      link_("channel '" + options_.channelName + "'", say),
      queue_(options_.queueLength),
      say_(std::move(say)) {
    thread_ = std::thread([this] { run(); });
}

Publisher::~Publisher() { finish(); }

void Publisher::finish() {
    // Set before the queue closes, so that a worker whose pop comes back empty finds it and leaves
    // instead of polling on.
    stopping_ = true;
    queue_.close();
    if (thread_.joinable()) thread_.join();
}

void Publisher::offer(cli::Scan scan) {
    if (!thread_.joinable()) {
        std::lock_guard<std::mutex> lock(countsMutex_);
        ++counts_.offered;
        ++counts_.droppedUnsent;
        return;
    }
    const bool dropped = queue_.push(std::move(scan));
    {
        std::lock_guard<std::mutex> lock(countsMutex_);
        ++counts_.offered;
        if (dropped) ++counts_.droppedQueueFull;
    }
    tellBacklog(queue_.size());
}

// A quarter of the queue, but at least 4: 64 places give 16, and 8 places give 4 rather than 2.
size_t Publisher::behindMark() const { return std::max<size_t>(4, queue_.capacity() / 4); }

// Said once as the backlog reaches the mark, and once when it is gone.
void Publisher::tellBacklog(size_t waiting) {
    std::string line;
    {
        std::lock_guard<std::mutex> lock(countsMutex_);
        if (!behind_ && waiting >= behindMark()) {
            behind_ = true;
            behindSince_ = std::chrono::steady_clock::now();
            droppedWhenBehind_ = counts_.droppedQueueFull;
            line = "falling behind: " + std::to_string(waiting) + " scans wait for channel '" + options_.channelName +
                   "' (at " + std::to_string(queue_.capacity()) + " the oldest go)";
        } else if (behind_ && waiting == 0) {
            behind_ = false;
            char text[64];
            snprintf(text, sizeof text, "%.1f", std::chrono::duration<double>(std::chrono::steady_clock::now() - behindSince_).count());
            line = "caught up with channel '" + options_.channelName + "' after " + text + " s, " +
                   std::to_string(counts_.droppedQueueFull - droppedWhenBehind_) + " scans dropped from the full queue meanwhile";
        }
    }
    // Said after the lock is released: a say_ that calls counts() would otherwise wait for the
    // mutex its own thread holds.
    if (!line.empty()) say_(line);
}

bool Publisher::waitConnected(std::chrono::milliseconds limit, std::string &reason) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!connected_ && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(kStopCheck);
    if (connected_) return true;
    std::lock_guard<std::mutex> lock(countsMutex_);
    reason = lastFailure_.empty() ? "no answer" : lastFailure_;
    return false;
}

PublisherCounts Publisher::counts() const {
    std::lock_guard<std::mutex> lock(countsMutex_);
    return counts_;
}

void Publisher::pause(std::chrono::milliseconds wait) {
    const auto until = std::chrono::steady_clock::now() + wait;
    while (!stopping_ && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(kStopCheck);
}

bool Publisher::connect(std::string &reason) {
    return connectProxy(
        directory_, options_.channelName, proxy_,
        [](CosEventChannelAdmin::EventChannel_ptr channel) { return channel->for_suppliers(); },
        [](CosEventChannelAdmin::SupplierAdmin_ptr admin) { return admin->obtain_push_consumer(); },
        [](CosEventChannelAdmin::ProxyPushConsumer_ptr proxy) {
            // A nil supplier gives the channel no object to call back, so a lost channel shows
            // only when one of our own calls fails.
            proxy->connect_push_supplier(CosEventComm::PushSupplier::_nil());
        },
        reason);
}

// The unconfirmed push is the same request on the wire, with no reply
// asked for: the channel handles it as any push, and the next one follows
// it on the same connection without waiting.
bool Publisher::send(const cli::Scan &scan, bool confirmed, std::string &reason) {
    CORBA::Any event;
    putScan(event, scan, options_.type);
    try {
        if (confirmed) {
            proxy_->push(event);
        } else {
            // Success on this path means only that no exception was raised here, yet the scan is
            // counted as sent. A refusal by the channel has no reply to come back in.
            CORBA::Request_var request = proxy_->_request("push");
            request->add_in_arg() <<= event;
            request->send_oneway();
        }
        return true;
    } catch (const CORBA::Exception &e) {
        reason = describe(e);
    }
    return false;
}

// Runs on the worker, which alone changes link_; copying its number under the mutex lets counts()
// read it from other threads. A reconnection therefore appears with the next scan counted, not at
// once.
void Publisher::count(uint64_t PublisherCounts::*which) {
    std::lock_guard<std::mutex> lock(countsMutex_);
    ++(counts_.*which);
    counts_.reconnections = link_.reconnections();
}

void Publisher::run() {
    auto nextConfirm = std::chrono::steady_clock::now();
    for (;;) {
        if (CORBA::is_nil(proxy_)) {
            // Tested here only without a proxy: while connected, a stopping worker goes on until
            // the queue is empty.
            if (stopping_) break;
            std::string reason;
            if (!connect(reason)) {
                {
                    std::lock_guard<std::mutex> lock(countsMutex_);
                    lastFailure_ = reason;
                }
                pause(link_.failed(reason));
                continue;
            }
            link_.connected();
            connected_ = true;
        }
        std::optional<cli::Scan> scan = queue_.pop(stopping_ ? std::chrono::milliseconds(0) : kPollWait);
        if (!scan) {
            if (stopping_) break;
            continue;
        }
        std::string reason;
        // The last scan before the end waits for its reply too, so that
        // what was sent has reached the channel when finish() returns.
        const auto now = std::chrono::steady_clock::now();
        // After a confirmed push at 0 ms the next to wait is the first scan at or after 500 ms.
        // The scan in hand is already out of the queue, so a size of 0 means it is the last.
        const bool confirmed = now >= nextConfirm || (stopping_ && queue_.size() == 0);
        if (confirmed) nextConfirm = now + kConfirmPeriod;
        if (send(*scan, confirmed, reason)) {
            count(&PublisherCounts::sent);
            tellBacklog(queue_.size());
            continue;
        }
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

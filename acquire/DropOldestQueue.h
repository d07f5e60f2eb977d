// A bounded queue between one producer that must never wait and one
// consumer: when it is full, a new item pushes out the oldest. Publishing
// (the event channel and DDS) keeps a sensor's scans from a slow consumer so.
#ifndef RANGEFINDER_ACQUIRE_DROPOLDESTQUEUE_H
#define RANGEFINDER_ACQUIRE_DROPOLDESTQUEUE_H

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>

namespace cli {

template <class T>
class DropOldestQueue {
public:
    explicit DropOldestQueue(size_t capacity) : capacity_(capacity == 0 ? 1 : capacity) {}

    // Never waits beyond the lock; true if it pushed out the oldest item.
    bool push(T item) {
        bool dropped = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (items_.size() == capacity_) {
                items_.pop_front();
                ++dropped_;
                dropped = true;
            }
            items_.push_back(std::move(item));
        }
        ready_.notify_one();
        return dropped;
    }

    // The oldest item, or nothing after `wait` or once closed and empty.
    std::optional<T> pop(std::chrono::milliseconds wait) {
        std::unique_lock<std::mutex> lock(mutex_);
        ready_.wait_for(lock, wait, [this] { return !items_.empty() || closed_; });
        if (items_.empty()) return std::nullopt;
        T item = std::move(items_.front());
        items_.pop_front();
        return item;
    }

    // Wakes a waiting pop(); later pops return what is left, then nothing.
    void close() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            closed_ = true;
        }
        ready_.notify_all();
    }

    size_t size() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return items_.size();
    }
    size_t capacity() const { return capacity_; }
    // Items pushed out so far.
    uint64_t dropped() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return dropped_;
    }

private:
    const size_t capacity_;
    mutable std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<T> items_;
    uint64_t dropped_ = 0;
    bool closed_ = false;
};

}  // namespace cli

#endif

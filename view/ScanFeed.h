// What the acquisition hands to the viewers: the newest scan, the latest
// report of a lost block, and the end. Publishing never waits for a
// viewer: it replaces what is there under a short lock and wakes the
// server, which takes a snapshot and writes without the lock.
#ifndef RANGEFINDER_VIEW_SCANFEED_H
#define RANGEFINDER_VIEW_SCANFEED_H

#include <Scan.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace view {

class ScanFeed {
public:
    // One scan as published; read only by the server's thread after that.
    class Published {
    public:
        Published(uint64_t number, cli::Scan scan, uint32_t lost);
        uint64_t number() const { return number_; }               // 0 for the first scan published
        const std::string &pageMessage() const { return page_; }  // Messages.h
        const std::string &laserScanJson() const;                 // made on first use
        uint64_t laserScanTime() const;                           // its time, ns since the Epoch
    private:
        uint64_t number_;
        cli::Scan scan_;
        std::string page_;
        mutable std::string json_;
    };

    struct Snapshot {
        std::shared_ptr<const Published> latest;  // null before the first scan
        std::shared_ptr<const std::string> note;  // the latest lost-block text (Messages.h)
        uint64_t notes = 0;                       // lost-block texts so far
        std::shared_ptr<const std::string> end;   // why the view ends, once it does
    };

    // Called after every change, with no lock held; set before the first.
    void onChange(std::function<void()> wake) { wake_ = std::move(wake); }

    // The newest scan, with the count of blocks the stream lost so far.
    void publish(const cli::Scan &scan, uint32_t lost);
    // A block was lost: each page gets this text before its next scan.
    void noteLost(std::string text);
    // The end, and why; only the first call counts.
    void end(std::string reason);

    Snapshot snapshot() const;
    uint64_t published() const;

private:
    void changed() const {
        if (wake_) wake_();
    }

    mutable std::mutex mutex_;
    Snapshot now_;
    uint64_t nextNumber_ = 0;  // touched by the publishing thread alone
    std::function<void()> wake_;
};

}  // namespace view

#endif

/*
 * Passes scans from the one publishing thread to readers. State changes under the mutex, and
 * changed() is called after its release. Only the newest scan is kept.
 */
#include "ScanFeed.h"

#include "Messages.h"

#include <LaserScan.h>

namespace view {

// page_ is encoded from scan_, because scan has been moved from by then; scan_ has to be declared
// before page_.
ScanFeed::Published::Published(uint64_t number, cli::Scan scan, uint32_t lost)
    : number_(number), scan_(std::move(scan)), page_(encodeScan(scan_, lost)) {}

const std::string &ScanFeed::Published::laserScanJson() const {
    // Built at the first request, then reused.
    if (json_.empty()) foxglove::appendLaserScanJson(json_, scan_);
    return json_;
}

uint64_t ScanFeed::Published::laserScanTime() const { return foxglove::timeOf(scan_.hostTime).nanoseconds(); }

void ScanFeed::publish(const cli::Scan &scan, uint32_t lost) {
    // Encoded before the lock is taken (one thread publishes), so the
    // server never waits for an encoding.
    auto published = std::make_shared<const Published>(nextNumber_++, scan, lost);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        now_.latest = std::move(published);
    }
    changed();
}

void ScanFeed::noteLost(std::string text) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        now_.note = std::make_shared<const std::string>(std::move(text));
        // The count tells a reader of a new note even when the text is the same.
        ++now_.notes;
    }
    changed();
}

void ScanFeed::end(std::string reason) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The first reason stands; later calls change and announce nothing.
        if (now_.end) return;
        now_.end = std::make_shared<const std::string>(std::move(reason));
    }
    changed();
}

ScanFeed::Snapshot ScanFeed::snapshot() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return now_;
}

uint64_t ScanFeed::published() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return now_.latest ? now_.latest->number() + 1 : 0;
}

}  // namespace view

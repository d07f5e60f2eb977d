/*
 * Hands scans from the publishing thread to the viewers through one writer thread. Callers only
 * change state under mutex_ and signal wake_; run() then calls serveOne() for each viewer until a
 * whole pass finds nothing due. Each viewer gets the info text first, then scans as it asks for
 * them, and the end text last. written_ signals back to flushEnd() that writes or departures have
 * happened.
 */
#include "ViewerHub.h"

#include "Messages.h"

#include <chrono>

namespace view {

ViewerHub::ViewerHub(std::string info) : info_(std::move(info)) {
    writer_ = std::thread([this] { run(); });
}

ViewerHub::~ViewerHub() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    writer_.join();
}

int ViewerHub::join(Send send) {
    std::lock_guard<std::mutex> lock(mutex_);
    const int id = nextId_++;
    Viewer &viewer = viewers_[id];
    viewer.send = std::move(send);
    viewer.endPending = !end_.empty();
    // The scan at hand is the first it gets; nothing before counts as dropped.
    viewer.nextIndex = published_ == 0 ? 0 : published_ - 1;
    wake_.notify_all();
    return id;
}

void ViewerHub::ready(int id) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = viewers_.find(id);
    if (it == viewers_.end()) return;
    it->second.ready = true;
    wake_.notify_all();
}

void ViewerHub::leave(int id) {
    // Writes happen under the lock, so none is under way once it is taken.
    std::lock_guard<std::mutex> lock(mutex_);
    viewers_.erase(id);
    written_.notify_all();
}

void ViewerHub::publish(std::string scan) {
    std::lock_guard<std::mutex> lock(mutex_);
    latest_ = std::move(scan);
    ++published_;
    wake_.notify_all();
}

void ViewerHub::noteLost(std::string text) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto &entry : viewers_) entry.second.note = text;
    wake_.notify_all();
}

void ViewerHub::end(std::string text) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The first non-empty text stands; later calls change nothing.
    if (!end_.empty()) return;
    end_ = std::move(text);
    for (auto &entry : viewers_) entry.second.endPending = true;
    wake_.notify_all();
}

bool ViewerHub::flushEnd(double seconds) {
    std::unique_lock<std::mutex> lock(mutex_);
    // serveOne() clears endPending before it sends, but holds the lock throughout, so a cleared
    // flag seen here means the send has returned.
    return written_.wait_for(lock, std::chrono::duration<double>(seconds), [this] {
        for (const auto &entry : viewers_)
            if (entry.second.endPending && !entry.second.failed) return false;
        return true;
    });
}

size_t ViewerHub::viewers() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return viewers_.size();
}

uint64_t ViewerHub::published() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return published_;
}

bool ViewerHub::serveOne(Viewer &viewer) {
    if (viewer.failed) return false;
    auto write = [&viewer](const std::string &message, bool binary) {
        if (!viewer.send(message, binary)) viewer.failed = true;
        // True even after a failed send, so that run() notifies flushEnd(), which no longer waits
        // for a failed viewer.
        return true;
    };
    if (viewer.infoPending) {
        viewer.infoPending = false;
        return write(info_, false);
    }
    if (viewer.endPending) {
        // After the end nothing else is sent.
        viewer.endPending = false;
        viewer.ready = false;
        viewer.note.clear();
        viewer.nextIndex = UINT64_MAX;
        return write(end_, false);
    }
    if (!viewer.ready || published_ == 0 || viewer.nextIndex >= published_) return false;
    // The note leaves ready set, so the scan itself follows on the next pass.
    if (!viewer.note.empty()) {
        std::string note;
        note.swap(viewer.note);
        return write(note, false);
    }
    const uint64_t index = published_ - 1;
    // With nextIndex 3 and published_ 7, index is 6: scans 3, 4 and 5 add 3 to dropped, and
    // nextIndex becomes 7.
    viewer.dropped += static_cast<uint32_t>(index - viewer.nextIndex);
    viewer.nextIndex = index + 1;
    viewer.ready = false;
    // The dropped count differs per viewer, so it goes into a copy and latest_ stays as published.
    std::string scan = latest_;
    setDropped(scan, viewer.dropped);
    return write(scan, true);
}

void ViewerHub::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
        bool wrote = false;
        // serveOne() stands first, or || would skip the remaining viewers after one write.
        for (auto &entry : viewers_) wrote = serveOne(entry.second) || wrote;
        if (wrote) {
            written_.notify_all();
            continue;
        }
        // The lock is held from the idle pass until the wait releases it, so no change slips
        // between; a spurious wake costs just another pass.
        wake_.wait(lock);
    }
}

}  // namespace view

// The viewers of the view and what each is sent.
//
// Every viewer gets the newest scan when it is ready for one, never a
// queue: after a scan it is sent nothing more until it says it is ready
// again (the page does as soon as the scan arrived), and the scans that
// came in between count as dropped for it. So a slow viewer, or one on a
// slow network, sees fewer scans, always the latest, and holds up no one.
// One thread of the hub's own does all the writing, so the acquisition
// never waits for a viewer.
#ifndef RANGEFINDER_VIEW_VIEWERHUB_H
#define RANGEFINDER_VIEW_VIEWERHUB_H

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace view {

class ViewerHub {
public:
    // Writes one message to one viewer: binary or text; false if it failed.
    using Send = std::function<bool(const std::string &message, bool binary)>;

    explicit ViewerHub(std::string info);  // info: the text each viewer gets first
    ~ViewerHub();                          // ends the writing thread
    ViewerHub(const ViewerHub &) = delete;
    ViewerHub &operator=(const ViewerHub &) = delete;

    // A new viewer, ready for a scan; its id for the calls below.
    int join(Send send);
    // The viewer took its scan and wants the next.
    void ready(int id);
    // The viewer is gone; returns once nothing is being written to it.
    void leave(int id);

    // The newest scan, encoded (Messages.h); replaces the one before.
    void publish(std::string scan);
    // A block was lost: each viewer gets this text before its next scan
    // (only the latest such text, so nothing piles up).
    void noteLost(std::string text);
    // The end: every viewer, present and joining, gets this text last.
    void end(std::string text);
    // Waits up to `seconds` until every viewer has been written the end.
    bool flushEnd(double seconds);

    size_t viewers() const;
    uint64_t published() const;

private:
    struct Viewer {
        Send send;
        bool infoPending = true;
        bool endPending = false;
        bool ready = true;
        bool failed = false;
        std::string note;        // a lost-block text not yet sent
        uint64_t nextIndex = 0;  // index of the first scan it may still get
        uint32_t dropped = 0;
    };
    bool serveOne(Viewer &viewer);  // writes what is due; true if it wrote
    void run();

    const std::string info_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable written_;
    std::map<int, Viewer> viewers_;
    int nextId_ = 1;
    std::string latest_;
    uint64_t published_ = 0;  // scans published so far; latest_ is number published_ - 1
    std::string end_;
    bool stopping_ = false;
    std::thread writer_;
};

}  // namespace view

#endif

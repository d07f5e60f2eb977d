// What each kind of viewer is sent, and what it may say. A viewer is given
// one frame (or a few) at a time, only once the one before has been
// written whole, so it always gets the newest scan and never a backlog:
//
// - the project's page ("/scans"): the sensor's reports first, then a scan
//   each time it says "ready"; scans published in between count as dropped
//   for it, a lost block is reported before its next scan;
// - a Foxglove client (subprotocol foxglove.websocket.v1): the server's
//   info and the LaserScan channel, then once subscribed the newest scan
//   whenever its last one has been written (and at the end); the scans it
//   skipped meanwhile are said in a warning status, at most once a second
//   and only when their count grew, and at the end.
//
// At the end each gets why, then a close frame.
#ifndef RANGEFINDER_VIEW_VIEWERS_H
#define RANGEFINDER_VIEW_VIEWERS_H

#include "ScanFeed.h"
#include "WebSocketFrames.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace view {

using Clock = std::chrono::steady_clock;

class Viewer {
public:
    virtual ~Viewer() = default;
    // The frames due at `at`, the server loop's time, with the feed as `now`
    // shows it (empty: nothing). Asked again once they are written, and on
    // every round of the server's loop.
    virtual std::string due(const ScanFeed::Snapshot &now, Clock::time_point at) = 0;
    // A message from the viewer (text or binary, whole).
    virtual void heard(const ws::Message &message) = 0;
    // The end has been handed over: after it is written, the connection closes.
    virtual bool ended() const = 0;
    // Scans published since it began to take them that it was not given
    // because newer ones came while it still took an earlier one (or, a
    // page, had not asked for the next).
    virtual uint64_t skipped() const = 0;
    // It is handed nothing more (its connection goes while it still takes
    // an earlier message): the scans published since its last one, up to
    // the newest that `now` shows, count as skipped too.
    virtual void passOver(const ScanFeed::Snapshot &now) = 0;
};

// info: the page's first message (Messages.h's encodeInfo).
std::unique_ptr<Viewer> pageViewer(std::shared_ptr<const std::string> info, const ScanFeed::Snapshot &now);

constexpr const char *kFoxgloveSubprotocol = "foxglove.websocket.v1";
// The one channel advertised to Foxglove clients.
constexpr int kLaserScanChannel = 1;
constexpr const char *kLaserScanTopic = "/scan";
// The id of a Foxglove client's warning that it skipped scans, the same on
// every one, so that a client may show each in place of the one before.
constexpr const char *kSkippedStatusId = "skipped-scans";
// The least time between two of those warnings.
constexpr std::chrono::seconds kSkippedStatusEvery{1};

// name: the server's name in its info; device: the sensor's path, in its metadata.
std::unique_ptr<Viewer> foxgloveViewer(const std::string &name, const std::string &device);

}  // namespace view

#endif

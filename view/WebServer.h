// The view's HTTP server: the page's files, and the WebSockets of the
// viewers (the page's "/scans", and Foxglove clients on any path), served
// by one thread that never waits on a peer. Every socket is non-blocking;
// what a viewer has not taken stays in its own buffer, one message at a
// time, so a viewer that stops reading holds up no one and is dropped when
// a message of its stays unwritten past kSendSeconds.
#ifndef RANGEFINDER_VIEW_WEBSERVER_H
#define RANGEFINDER_VIEW_WEBSERVER_H

#include "ListenSocket.h"
#include "ScanFeed.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace view {

// Viewers served at once; one more is refused with "503 Service
// Unavailable" and a text that says why. Each costs a socket and a few KiB.
constexpr size_t kMaxViewers = 500;
// Requests still arriving at once; past it the one waiting longest is closed.
constexpr size_t kMaxWaitingRequests = 256;
// A request's head must have arrived this long after its connection did.
constexpr double kRequestSeconds = 10;
// A message to a viewer (a scan is 1.4 KB) that is not written whole within
// this is taken as a viewer that does not read: far longer than any link
// that can show a live scan needs, short enough that it costs nothing.
constexpr double kSendSeconds = 2;
// A viewer silent this long is pinged (a browser answers for a hidden tab
// too); silent twice as long, it is taken for gone (a cut-off link) and
// dropped.
constexpr double kSilentSeconds = 10;

struct ServeOptions {
    std::string address = "127.0.0.1";  // IPv4
    int port = 8080;                    // 0: a free one
    std::vector<std::string> allowHosts;
    std::vector<std::string> allowOrigins;
    size_t maxViewers = kMaxViewers;
};

class WebServer {
public:
    // Serves on `listening` (taken for options.address): pageInfo is the
    // page's first message; device the sensor, for Foxglove's server info.
    // std::runtime_error if it cannot serve.
    WebServer(ListenSocket listening, const ServeOptions &options, ScanFeed &feed, std::string pageInfo,
              std::string device);
    ~WebServer();  // closes every connection
    WebServer(const WebServer &) = delete;
    WebServer &operator=(const WebServer &) = delete;

    int port() const;
    // Waits up to `seconds` until every viewer has been written the end.
    bool flushEnd(double seconds);
    // Ends the serving and closes every connection; a viewer still behind
    // counts the scans it was never handed. The counts below stay readable.
    void stop();
    // Viewers dropped so far for not taking what they were sent.
    uint64_t droppedViewers() const;
    // Scans that viewers, gone or still here, skipped so far (Viewer::skipped).
    uint64_t skippedScans() const;

private:
    class Loop;
    std::unique_ptr<Loop> loop_;
};

}  // namespace view

#endif

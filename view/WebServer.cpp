#include "WebServer.h"

#include "HostCheck.h"
#include "HttpRequest.h"
#include "PageAssets.h"
#include "Viewers.h"
#include "WebSocketFrames.h"

#include <JsonText.h>
#include <Notes.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdexcept>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace view {

namespace {

double secondsSince(Clock::time_point then, Clock::time_point now) {
    return std::chrono::duration<double>(now - then).count();
}

// How often deadlines are looked at when nothing else happens.
constexpr int kTickMs = 100;
// Bytes taken from a socket at a time.
constexpr size_t kReadChunk = 16384;
// A connection being closed gets this long to send its last bytes' answer.
constexpr double kDrainSeconds = 2;
// The kernel's buffer for what a peer has not taken yet. Its default grows
// to megabytes, which a viewer that stops reading would fill for minutes
// before its stall shows; a viewer is sent one message at a time, so this
// is many times what it ever needs.
constexpr int kSendBuffer = 64 * 1024;
// Pongs are owed only while this little is still unwritten, so a peer
// that pings without reading cannot grow its buffer.
constexpr size_t kMaxOwedControl = 1024;

const char *contentType(const std::string &path) {
    const size_t dot = path.rfind('.');
    const std::string ext = dot == std::string::npos ? "" : path.substr(dot);
    if (ext == ".html") return "text/html; charset=utf-8";
    if (ext == ".css") return "text/css; charset=utf-8";
    if (ext == ".js") return "text/javascript; charset=utf-8";
    return "application/octet-stream";
}

// Every viewer and every request arriving holds a descriptor: the soft
// limit is raised (within the hard one) so that both limits fit beside the
// program's own.
void allowDescriptors(size_t needed) {
    rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= needed) return;
    limit.rlim_cur = std::min<rlim_t>(needed, limit.rlim_max);
    setrlimit(RLIMIT_NOFILE, &limit);
}

std::string seconds(double value) { return std::to_string(static_cast<int>(value)) + " s"; }

std::string peerName(int fd) {
    sockaddr_in peer;
    socklen_t size = sizeof peer;
    char text[INET_ADDRSTRLEN] = "?";
    if (getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &size) == 0)
        inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(peer.sin_port));
}

// What epoll reports an event for: the listening socket, the feed's
// wake-up, or a connection by its key (keys are never reused, descriptors are).
constexpr uint64_t kListenKey = 0, kWakeKey = 1, kFirstConnectionKey = 2;

struct Connection {
    enum class Stage {
        Request,   // its request's head still arriving
        Open,      // a viewer's WebSocket
        Closing,   // its last bytes (a reply, a close frame) being written
        Draining,  // written and shut for writing; read until it closes
    };
    int fd = -1;
    uint64_t key = 0;
    Stage stage = Stage::Request;
    Clock::time_point since;    // accepted; or, when draining, since then
    Clock::time_point heard;    // its last bytes, while open
    Clock::time_point writing;  // when what is in `out` was handed over
    bool pinged = false;
    bool polledOut = false;  // waiting for the socket to take more
    std::string in, out;
    size_t sent = 0;  // bytes of `out` written
    std::unique_ptr<Viewer> viewer;
    uint64_t skippedCounted = 0;  // of viewer->skipped(), in the server's sum
    ws::FrameReader frames;

    bool pending() const { return sent < out.size(); }
};

}  // namespace

class WebServer::Loop {
public:
    Loop(ListenSocket listening, const ServeOptions &options, ScanFeed &feed, std::string pageInfo, std::string device)
        : options_(options),
          feed_(feed),
          pageInfo_(std::make_shared<const std::string>(std::move(pageInfo))),
          device_(std::move(device)),
          listening_(std::move(listening)),
          listen_(listening_.fd()) {
        allowDescriptors(options.maxViewers + kMaxWaitingRequests + 64);
        hosts_.emplace(options.address, options.allowHosts, options.allowOrigins);
        epoll_ = epoll_create1(EPOLL_CLOEXEC);
        wake_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (epoll_ < 0 || wake_ < 0) {
            closeAll();
            throw std::runtime_error(std::string("cannot serve: ") + std::strerror(errno));
        }
        watch(listen_, kListenKey, EPOLLIN);
        watch(wake_, kWakeKey, EPOLLIN);
        feed_.onChange([this] { poke(); });
        thread_ = std::thread([this] { run(); });
    }

    ~Loop() { stop(); }

    void stop() {
        if (!thread_.joinable()) return;
        stopping_ = true;
        poke();
        thread_.join();
        feed_.onChange(nullptr);
        for (auto &entry : connections_)
            if (entry.second->fd >= 0) {
                passOver(*entry.second);
                ::close(entry.second->fd);
                entry.second->fd = -1;
            }
        closeAll();
    }

    int port() const { return listening_.port(); }
    uint64_t dropped() const { return dropped_; }
    uint64_t skipped() const { return skipped_; }

    bool flushEnd(double seconds) {
        std::unique_lock<std::mutex> lock(endMutex_);
        return endWritten_.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return endsDone_; });
    }

private:
    void closeAll() {
        for (int *fd : {&epoll_, &wake_})
            if (*fd >= 0) {
                ::close(*fd);
                *fd = -1;
            }
    }

    void poke() {
        const uint64_t one = 1;
        // Non-blocking: a counter already set wakes the loop as well.
        [[maybe_unused]] ssize_t written = write(wake_, &one, sizeof one);
    }

    void watch(int fd, uint64_t key, uint32_t events) {
        epoll_event event{};
        event.events = events;
        event.data.u64 = key;
        epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event);
    }

    void pollOut(Connection &c, bool on) {
        if (c.polledOut == on) return;
        epoll_event event{};
        event.events = EPOLLIN | (on ? EPOLLOUT : 0u);
        event.data.u64 = c.key;
        epoll_ctl(epoll_, EPOLL_CTL_MOD, c.fd, &event);
        c.polledOut = on;
    }

    void run() {
        epoll_event events[64];
        while (!stopping_) {
            const int count = epoll_wait(epoll_, events, 64, kTickMs);
            now_ = Clock::now();
            snapshot_ = feed_.snapshot();
            for (int i = 0; i < count; ++i) {
                const uint64_t key = events[i].data.u64;
                if (key == kListenKey) {
                    acceptAll();
                } else if (key == kWakeKey) {
                    uint64_t value;
                    [[maybe_unused]] ssize_t got = read(wake_, &value, sizeof value);
                } else {
                    auto it = connections_.find(key);
                    if (it == connections_.end()) continue;
                    Connection &c = *it->second;
                    if (events[i].events & EPOLLOUT) flush(c);
                    if (events[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR)) receive(c);
                }
            }
            // Taken again once the wake-up is read, so nothing published
            // before it is missed until the next.
            snapshot_ = feed_.snapshot();
            for (auto &entry : connections_) serve(*entry.second);
            lookAtDeadlines();
            sweep();
            noteEnds();
        }
    }

    // --- connections ---

    void acceptAll() {
        for (;;) {
            const int fd = accept4(listen_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EMFILE || errno == ENFILE) {
                    // Out of descriptors: the oldest request waiting gives
                    // way; with none, new connections wait in the backlog
                    // for a tick instead of waking the loop without end.
                    if (closeOldestWaiting()) continue;
                    epoll_ctl(epoll_, EPOLL_CTL_DEL, listen_, nullptr);
                    acceptPaused_ = true;
                }
                return;
            }
            if (waiting() >= kMaxWaitingRequests) closeOldestWaiting();
            const int on = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &kSendBuffer, sizeof kSendBuffer);
            auto c = std::make_unique<Connection>();
            c->fd = fd;
            c->key = nextKey_++;
            c->since = now_;
            watch(fd, c->key, EPOLLIN);
            connections_[c->key] = std::move(c);
        }
    }

    size_t waiting() const {
        size_t count = 0;
        for (const auto &entry : connections_) count += entry.second->stage == Connection::Stage::Request;
        return count;
    }

    size_t viewers() const {
        size_t count = 0;
        for (const auto &entry : connections_)
            count += entry.second->viewer != nullptr && entry.second->stage != Connection::Stage::Draining;
        return count;
    }

    bool closeOldestWaiting() {
        Connection *oldest = nullptr;
        for (auto &entry : connections_) {
            Connection &c = *entry.second;
            if (c.stage == Connection::Stage::Request && c.fd >= 0 && (oldest == nullptr || c.since < oldest->since))
                oldest = &c;
        }
        if (oldest == nullptr) return false;
        drop(*oldest, false);
        sweep();
        return true;
    }

    // Closed at once; the connection is removed by sweep().
    void drop(Connection &c, bool reset) {
        if (c.fd < 0) return;
        passOver(c);
        if (reset) {
            // What the peer never took is discarded now, not kept by the kernel.
            linger discard{1, 0};
            setsockopt(c.fd, SOL_SOCKET, SO_LINGER, &discard, sizeof discard);
        }
        epoll_ctl(epoll_, EPOLL_CTL_DEL, c.fd, nullptr);
        ::close(c.fd);
        closed_.push_back(c.key);
        c.fd = -1;
    }

    void sweep() {
        for (uint64_t key : closed_) connections_.erase(key);
        closed_.clear();
    }

    // --- reading ---

    void receive(Connection &c) {
        if (c.fd < 0) return;
        char buffer[kReadChunk];
        const ssize_t got = recv(c.fd, buffer, sizeof buffer, 0);
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            drop(c, false);
            return;
        }
        if (got < 0) return;
        switch (c.stage) {
            case Connection::Stage::Request:
                c.in.append(buffer, static_cast<size_t>(got));
                readRequest(c);
                break;
            case Connection::Stage::Open:
                c.in.append(buffer, static_cast<size_t>(got));
                c.heard = now_;
                c.pinged = false;
                readFrames(c);
                break;
            case Connection::Stage::Closing:
            case Connection::Stage::Draining: break;  // nothing more is taken
        }
    }

    void readRequest(Connection &c) {
        HttpRequest request;
        size_t headLength = 0;
        switch (parseRequestHead(c.in, request, headLength)) {
            case HeadStatus::Incomplete: return;
            case HeadStatus::TooLarge:
                reply(c, "431 Request Header Fields Too Large", "the request's head is too long\n");
                return;
            case HeadStatus::Malformed: reply(c, "400 Bad Request", "not an HTTP request this server reads\n"); return;
            case HeadStatus::Complete:
                c.in.erase(0, headLength);
                answer(c, request);
                return;
        }
    }

    void answer(Connection &c, const HttpRequest &request) {
        const std::string *host = request.field("host");
        if (host == nullptr) {
            reply(c, "400 Bad Request", "a request names its Host\n");
            return;
        }
        if (!hosts_->hostServed(*host)) {
            reply(c, "421 Misdirected Request",
                  "this view does not answer to the host name '" + *host +
                      "'; `rangefinder view --allow-host NAME` adds a name\n");
            return;
        }
        if (request.method != "GET" && request.method != "HEAD") {
            reply(c, "405 Method Not Allowed", "only GET and HEAD\n", "Allow: GET, HEAD\r\n");
            return;
        }
        const std::string path = request.target.substr(0, request.target.find('?'));
        if (request.fieldHasToken("upgrade", "websocket")) {
            openViewer(c, request, *host, path);
            return;
        }
        const PageFile *file = findPageFile(path == "/" ? "/index.html" : path.c_str());
        if (file == nullptr) {
            reply(c, "404 Not Found", "no such page\n");
            return;
        }
        std::string head = "HTTP/1.1 200 OK\r\nContent-Type: " + std::string(contentType(file->path)) +
                           "\r\nContent-Length: " + std::to_string(file->size) +
                           "\r\nCache-Control: no-store\r\n"
                           "X-Content-Type-Options: nosniff\r\n"
                           "Content-Security-Policy: default-src 'self'\r\n"
                           "Connection: close\r\n\r\n";
        if (request.method == "GET") head.append(reinterpret_cast<const char *>(file->data), file->size);
        finishWith(c, std::move(head));
    }

    void openViewer(Connection &c, const HttpRequest &request, const std::string &host, const std::string &path) {
        if (!hosts_->originAllowed(request.field("origin"), host)) {
            const std::string &origin = *request.field("origin");
            noteRefusedOrigin(origin);
            reply(c, "403 Forbidden",
                  "pages of other sites get no scans; `rangefinder view --allow-origin " + origin +
                      "` admits this one\n");
            return;
        }
        const std::string *version = request.field("sec-websocket-version");
        if (version == nullptr || *version != "13") {
            reply(c, "426 Upgrade Required", "WebSocket version 13 only\n", "Sec-WebSocket-Version: 13\r\n");
            return;
        }
        const std::string *key = request.field("sec-websocket-key");
        if (key == nullptr || key->size() != 24 || request.method != "GET") {
            reply(c, "400 Bad Request", "not a WebSocket handshake\n");
            return;
        }
        const bool foxglove = request.fieldHasToken("sec-websocket-protocol", kFoxgloveSubprotocol);
        if (!foxglove && path != "/scans") {
            reply(c, "404 Not Found", "the scans are at /scans, or for Foxglove on any path\n");
            return;
        }
        if (viewers() >= options_.maxViewers) {
            reply(c, "503 Service Unavailable",
                  "this view serves at most " + std::to_string(options_.maxViewers) +
                      " viewers at once; try again when one has closed\n",
                  "Retry-After: 10\r\n");
            return;
        }
        std::string response =
            "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " +
            ws::acceptKey(*key) + "\r\n";
        if (foxglove) response += "Sec-WebSocket-Protocol: " + std::string(kFoxgloveSubprotocol) + "\r\n";
        response += "\r\n";
        c.stage = Connection::Stage::Open;
        c.heard = now_;
        c.viewer = foxglove ? foxgloveViewer("rangefinder view", device_) : pageViewer(pageInfo_, snapshot_);
        send(c, std::move(response));
        readFrames(c);  // any sent right behind the request
    }

    // Said once for each of the first few origins refused, so that the user
    // of a viewer on another site (a web app) learns what to allow, and a
    // page that keeps trying fills nothing.
    void noteRefusedOrigin(const std::string &origin) {
        constexpr size_t kOriginsNoted = 8;
        if (refusedOrigins_.size() >= kOriginsNoted ||
            std::find(refusedOrigins_.begin(), refusedOrigins_.end(), origin) != refusedOrigins_.end())
            return;
        refusedOrigins_.push_back(origin);
        cli::note("view: refused a viewer from a page of %s; --allow-origin %s admits it",
                  json::jsonString(origin).c_str(), json::jsonString(origin).c_str());
    }

    void readFrames(Connection &c) {
        ws::Message message;
        while (c.stage == Connection::Stage::Open) {
            switch (c.frames.next(c.in, message)) {
                case ws::FrameReader::Result::NeedMore: return;
                case ws::FrameReader::Result::Refused:
                    c.in.clear();
                    finishWith(c, ws::closeFrame(c.frames.code(), c.frames.reason()));
                    return;
                case ws::FrameReader::Result::Message: take(c, message); break;
            }
        }
    }

    void take(Connection &c, const ws::Message &message) {
        switch (message.opcode) {
            case ws::kClose:
                // Answered with its own code, as the protocol asks.
                finishWith(c, ws::frame(ws::kClose, message.payload.substr(0, 2)));
                break;
            case ws::kPing:
                if (c.out.size() - c.sent <= kMaxOwedControl) send(c, ws::frame(ws::kPong, message.payload));
                break;
            case ws::kPong: break;
            default: c.viewer->heard(message);
        }
    }

    // --- writing ---

    void reply(Connection &c, const std::string &status, const std::string &text, const std::string &fields = "") {
        finishWith(c, "HTTP/1.1 " + status + "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " +
                          std::to_string(text.size()) + "\r\n" + fields + "Connection: close\r\n\r\n" + text);
    }

    // The last bytes of a connection: written, then it is shut.
    void finishWith(Connection &c, std::string bytes) {
        c.stage = Connection::Stage::Closing;
        send(c, std::move(bytes));
    }

    void send(Connection &c, std::string bytes) {
        if (!c.pending()) {
            c.out = std::move(bytes);
            c.sent = 0;
            c.writing = now_;
        } else {
            c.out += bytes;
        }
        flush(c);
    }

    void flush(Connection &c) {
        while (c.fd >= 0 && c.pending()) {
            const ssize_t wrote =
                ::send(c.fd, c.out.data() + c.sent, c.out.size() - c.sent, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (wrote > 0) {
                c.sent += static_cast<size_t>(wrote);
                continue;
            }
            if (wrote < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                pollOut(c, true);
                return;
            }
            if (wrote < 0 && errno == EINTR) continue;
            drop(c, false);
            return;
        }
        if (c.fd < 0) return;
        c.out.clear();
        c.sent = 0;
        pollOut(c, false);
        if (c.stage == Connection::Stage::Closing) {
            shutdown(c.fd, SHUT_WR);
            c.stage = Connection::Stage::Draining;
            c.since = now_;
        }
    }

    // Counted as it grows, so that a viewer gone leaves its part.
    void countSkipped(Connection &c) {
        const uint64_t skipped = c.viewer->skipped();
        skipped_ += skipped - c.skippedCounted;
        c.skippedCounted = skipped;
    }

    // A viewer whose connection goes before it has taken the newest scan
    // skipped what it was never handed.
    void passOver(Connection &c) {
        if (c.viewer == nullptr) return;
        c.viewer->passOver(snapshot_);
        countSkipped(c);
    }

    // Hands a viewer what is due once its last message has been written.
    void serve(Connection &c) {
        while (c.fd >= 0 && c.stage == Connection::Stage::Open && !c.pending()) {
            std::string frames = c.viewer->due(snapshot_, now_);
            countSkipped(c);
            if (frames.empty()) return;
            if (c.viewer->ended())
                finishWith(c, std::move(frames));
            else
                send(c, std::move(frames));
        }
    }

    void lookAtDeadlines() {
        if (acceptPaused_) {
            acceptPaused_ = false;
            watch(listen_, kListenKey, EPOLLIN);
        }
        for (auto &entry : connections_) {
            Connection &c = *entry.second;
            if (c.fd < 0) continue;
            switch (c.stage) {
                case Connection::Stage::Request:
                    if (secondsSince(c.since, now_) > kRequestSeconds) drop(c, false);
                    continue;
                case Connection::Stage::Draining:
                    if (secondsSince(c.since, now_) > kDrainSeconds) drop(c, false);
                    continue;
                case Connection::Stage::Open:
                case Connection::Stage::Closing: break;
            }
            if (c.pending() && secondsSince(c.writing, now_) > kSendSeconds) {
                if (c.viewer != nullptr)
                    dropViewer(c, "took no data for " + seconds(kSendSeconds), "dropped: it did not take its data");
                else
                    drop(c, true);
                continue;
            }
            if (c.stage != Connection::Stage::Open) continue;
            const double silent = secondsSince(c.heard, now_);
            if (silent > 2 * kSilentSeconds) {
                dropViewer(c, "answered no ping for " + seconds(kSilentSeconds), "dropped: it answered no ping");
            } else if (silent > kSilentSeconds && !c.pinged) {
                c.pinged = true;
                send(c, ws::frame(ws::kPing, ""));
            }
        }
    }

    // A viewer that does not take what it is sent, or is gone without a
    // word. It is told so with a close frame behind what it has not taken,
    // if its socket takes that.
    void dropViewer(Connection &c, const std::string &why, const char *told) {
        const uint64_t count = ++dropped_;
        cli::note("view: the viewer at %s %s and is dropped (%llu so far)", peerName(c.fd).c_str(), why.c_str(),
                  static_cast<unsigned long long>(count));
        c.out += ws::closeFrame(ws::kPolicyViolation, told);
        ::send(c.fd, c.out.data() + c.sent, c.out.size() - c.sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        drop(c, true);
    }

    void noteEnds() {
        bool done = snapshot_.end != nullptr;
        for (const auto &entry : connections_) {
            const Connection &c = *entry.second;
            if (c.fd >= 0 && c.viewer != nullptr &&
                (c.stage == Connection::Stage::Open || c.stage == Connection::Stage::Closing))
                done = false;
        }
        if (!done) return;
        std::lock_guard<std::mutex> lock(endMutex_);
        if (endsDone_) return;
        endsDone_ = true;
        endWritten_.notify_all();
    }

    ServeOptions options_;
    ScanFeed &feed_;
    std::shared_ptr<const std::string> pageInfo_;
    std::string device_;
    ListenSocket listening_;
    std::optional<HostCheck> hosts_;
    int listen_, epoll_ = -1, wake_ = -1;
    std::map<uint64_t, std::unique_ptr<Connection>> connections_;  // by key
    std::vector<uint64_t> closed_;                                 // keys of connections closed, to be removed
    uint64_t nextKey_ = kFirstConnectionKey;
    Clock::time_point now_;
    ScanFeed::Snapshot snapshot_;  // the feed as this round of the loop serves it
    bool acceptPaused_ = false;
    std::vector<std::string> refusedOrigins_;
    std::atomic<bool> stopping_{false};
    std::atomic<uint64_t> dropped_{0};
    std::atomic<uint64_t> skipped_{0};
    std::mutex endMutex_;
    std::condition_variable endWritten_;
    bool endsDone_ = false;
    std::thread thread_;
};

WebServer::WebServer(ListenSocket listening, const ServeOptions &options, ScanFeed &feed, std::string pageInfo,
                     std::string device)
    : loop_(std::make_unique<Loop>(std::move(listening), options, feed, std::move(pageInfo), std::move(device))) {}

WebServer::~WebServer() = default;

int WebServer::port() const { return loop_->port(); }
bool WebServer::flushEnd(double seconds) { return loop_->flushEnd(seconds); }
void WebServer::stop() { loop_->stop(); }
uint64_t WebServer::droppedViewers() const { return loop_->dropped(); }
uint64_t WebServer::skippedScans() const { return loop_->skipped(); }

}  // namespace view

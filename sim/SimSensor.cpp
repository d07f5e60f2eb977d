// The sensor object and its serving thread: reading the host's lines at the
// right speed, answering them, streaming measurements, applying faults.
#include "SimSensor.h"

#include "LineSpeed.h"
#include "LineSplitter.h"
#include "Pacer.h"
#include "Pty.h"
#include "Responder.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cerrno>
#include <chrono>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <random>
#include <stdexcept>
#include <thread>
#include <unistd.h>

namespace sim {

namespace {
// Lines the host may send ahead of the sensor's answers; more are dropped,
// as a real sensor's small input buffer would.
constexpr size_t kMaxPendingLines = 64;
constexpr size_t kMaxPendingGarbage = 256;
// Lines kept for received(); older ones are forgotten.
constexpr size_t kMaxReceivedLines = 10000;
constexpr int kPauseMs = 600;
constexpr int kUnplugDrainMs = 2000;
constexpr int kUnplugPollMs = 5;
constexpr int kUnplugGraceMs = 50;

void validate(const Config &config) {
    if (config.protocol != 1 && config.protocol != 2) throw std::invalid_argument("protocol must be 1 or 2");
    if (speedCode(config.bitrate) == 0) throw std::invalid_argument("bit rate not supported");
}
}  // namespace

struct Sensor::Impl {
    explicit Impl(const Config &c)
        : config((validate(c), c)), responder(c), garbageRng(c.seed), jitterRng(c.seed + 1), lineRate(c.bitrate) {
        if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("sim: cannot create the wake-up pipe");
    }
    ~Impl() {
        ::close(wake[0]);
        ::close(wake[1]);
    }

    struct Injected {
        std::string prefix;
        Fault fault;
        int times;
    };

    const Config config;
    Pty pty;
    int wake[2] = {-1, -1};
    std::thread thread;
    bool running = false;
    std::atomic<bool> stopping{false};

    mutable std::mutex mutex;  // guards everything below that the caller's thread reads
    Responder responder;
    std::vector<Injected> faults;
    std::deque<std::string> received;

    // Owned by the serving thread alone.
    LineSplitter splitter;
    // Each line with the instant its last byte has crossed a paced line.
    struct PendingLine {
        std::string text;
        std::chrono::steady_clock::time_point crossed;
    };
    std::deque<PendingLine> pendingLines;
    std::string pendingGarbage;
    std::mt19937 garbageRng;
    Pacer pacer;
    std::atomic<unsigned long long> bytesSent{0};
    std::mt19937 jitterRng;
    long long lastScanIndex = -1;                        // of the sensor's turns, when a scan period is set
    std::chrono::steady_clock::time_point lastScanAt{};  // of the last block's scan
    // The responder's bit rate, which only the serving thread changes; kept
    // here too so that a read from the master costs no lock.
    std::atomic<int> lineRate;

    void serve();
    bool answer(const std::string &line);
    bool sendBlock();
    bool waitUntil(std::chrono::steady_clock::time_point until, bool yieldToHost);
    bool send(const std::string &echo, const std::string &reply);
    Fault takeFault(const std::string &echo);
    bool writeText(const std::string &text);
    bool writeReply(const Lines &reply);
    bool writeBytes(const std::string &data);
    bool pause();
    void unplugWhenRead();
    bool waitMaster(int timeoutMs, bool wantWrite, bool *writable);
    bool readMaster();
    void takeLine(const std::string &line);
    void answerWithGarbage(size_t received);
    bool streaming() const {
        std::lock_guard<std::mutex> lock(mutex);
        return responder.streaming();
    }
    int currentRate() const { return lineRate; }
};

// ---- Serving -----------------------------------------------------------------

void Sensor::Impl::serve() {
    while (!stopping) {
        bool ok = true;
        if (!pendingGarbage.empty()) {
            std::string garbage;
            garbage.swap(pendingGarbage);
            ok = writeBytes(garbage);
        } else if (!pendingLines.empty()) {
            PendingLine pending = std::move(pendingLines.front());
            pendingLines.pop_front();
            // A paced line brings a command at its bit rate, as it does
            // the replies: the sensor reads it once it has crossed.
            ok = waitUntil(pending.crossed, false) && answer(pending.text);
        } else if (streaming()) {
            // Take what the host sent first: a "QT" ends the stream here.
            ok = waitMaster(0, false, nullptr);
            if (ok && pendingLines.empty() && pendingGarbage.empty()) ok = sendBlock();
        } else {
            ok = waitMaster(-1, false, nullptr);
        }
        if (!ok) return;
    }
}

bool Sensor::Impl::answer(const std::string &line) {
    Outcome outcome;
    {
        std::lock_guard<std::mutex> lock(mutex);
        outcome = responder.respond(line);
    }
    bool ok = send(line, outcome.reply);
    // The host changes its own speed once it has read the reply.
    if (outcome.rateAfterReply != 0) {
        std::lock_guard<std::mutex> lock(mutex);
        responder.setBitrate(outcome.rateAfterReply);
        lineRate = outcome.rateAfterReply;
    }
    return ok;
}

// Waits for an instant, taking in what the host sends meanwhile; with
// `yieldToHost`, a line from the host ends the wait early (it is answered
// first). False when serving must end.
bool Sensor::Impl::waitUntil(std::chrono::steady_clock::time_point until, bool yieldToHost) {
    using namespace std::chrono;
    for (;;) {
        if (yieldToHost && (!pendingLines.empty() || !pendingGarbage.empty())) return true;
        auto left = duration_cast<microseconds>(until - steady_clock::now()).count();
        if (left <= 0) return true;
        // poll counts whole milliseconds; the last one is slept exactly.
        if (left > 1000) {
            if (!waitMaster(static_cast<int>(left / 1000), false, nullptr)) return false;
        } else {
            std::this_thread::sleep_until(until);
        }
    }
}

// The scan is taken at the next turn of the sensor's scan period (a turn
// that passed while a block was on its way is skipped, and so are the turns
// the measurement's scan interval lets pass after each sent), or at once without
// one; the block then leaves after its delivery delay. A sensor's turns
// follow its motor, not this thread: a late wake-up, for the turn or for
// the delay, makes the block leave later, never the scan be taken later.
bool Sensor::Impl::sendBlock() {
    using namespace std::chrono;
    double recordedGap = 0;
    {
        std::lock_guard<std::mutex> lock(mutex);
        recordedGap = responder.recordedGapMs();
    }
    steady_clock::time_point taken;
    if (recordedGap > 0 && lastScanAt != steady_clock::time_point{}) {
        // A recording's own pace, counted from the scan before (at once if
        // that block took longer to send).
        taken = std::max(steady_clock::now(), lastScanAt + duration_cast<steady_clock::duration>(
                                                               duration<double, std::milli>(recordedGap)));
        if (!waitUntil(taken, true)) return false;
        if (!pendingLines.empty() || !pendingGarbage.empty()) return true;
    } else if (config.scanPeriodMs > 0) {
        const duration<double, std::milli> period(config.scanPeriodMs);
        const auto born = responder.clock().born();
        const double turns = (steady_clock::now() - born) / period;
        long long index = static_cast<long long>(std::ceil(turns));
        long long skipped = 0;
        {
            std::lock_guard<std::mutex> lock(mutex);
            skipped = responder.skippedTurns();
        }
        if (index <= lastScanIndex + skipped) index = lastScanIndex + 1 + skipped;
        taken = born + duration_cast<steady_clock::duration>(period * static_cast<double>(index));
        if (!waitUntil(taken, true)) return false;
        if (!pendingLines.empty() || !pendingGarbage.empty()) return true;
        lastScanIndex = index;
    } else {
        taken = steady_clock::now();
    }
    duration<double, std::milli> delay(0);
    if (config.deliveryJitterMs > 0)
        delay =
            duration<double, std::milli>(std::uniform_real_distribution<double>(0, config.deliveryJitterMs)(jitterRng));
    if (config.longDelayShare > 0 && std::uniform_real_distribution<double>(0, 1)(jitterRng) < config.longDelayShare)
        delay = duration<double, std::milli>(config.longDelayMs);
    if (delay.count() > 0 && !waitUntil(taken + duration_cast<steady_clock::duration>(delay), false)) return false;
    std::string block;
    {
        std::lock_guard<std::mutex> lock(mutex);
        lastScanAt = taken;
        block = responder.nextBlock(lastScanAt);
    }
    if (block.empty()) return true;
    // A block is matched by its echo line.
    return send(block.substr(0, block.find('\n') + 1), block);
}

// A reply goes out as the text it was built as; only a fault splits it into
// its lines, rewrites them, and sends them marker by marker.
bool Sensor::Impl::send(const std::string &echo, const std::string &reply) {
    Fault fault = takeFault(echo);
    if (!fault) return writeText(reply);
    Lines lines;
    for (size_t start = 0; start < reply.size();) {
        size_t end = reply.find('\n', start);
        end = end == std::string::npos ? reply.size() : end + 1;
        lines.push_back(reply.substr(start, end - start));
        start = end;
    }
    fault(lines);
    return writeReply(lines);
}

Fault Sensor::Impl::takeFault(const std::string &echo) {
    std::lock_guard<std::mutex> lock(mutex);
    for (auto it = faults.begin(); it != faults.end(); ++it) {
        if (echo.compare(0, it->prefix.size(), it->prefix) != 0) continue;
        Fault fault = it->fault;
        if (it->times > 0 && --it->times == 0) faults.erase(it);
        return fault;
    }
    return {};
}

// ---- Writing -------------------------------------------------------------------

// The lines between two markers go out as one text: a write per line would
// cost the sensor a poll and a write for every 66 bytes, and at full speed
// the sensor would then lag behind the host that reads it. Paced output is still cut into the pacer's
// chunks.
bool Sensor::Impl::writeText(const std::string &text) {
    pacer.restart(currentRate());
    return writeBytes(text);
}

bool Sensor::Impl::writeReply(const Lines &reply) {
    pacer.restart(currentRate());
    std::string text;
    for (const std::string &line : reply) {
        if (line != kPause && line != kUnplug) {
            text += line;
            continue;
        }
        if (!writeBytes(text)) return false;
        text.clear();
        if (line == kUnplug) {
            unplugWhenRead();
            return false;
        }
        if (!pause()) return false;
        pacer.restart(currentRate());
    }
    return writeBytes(text);
}

// At full speed a write is tried first and the sensor waits only once the
// pty is full: a poll before every write cost it about as much as the write.
// Paced output waits first, so that the host's lines are taken in while a
// reply trickles out.
bool Sensor::Impl::writeBytes(const std::string &data) {
    size_t done = 0;
    bool tryFirst = !config.pace;
    while (done < data.size()) {
        if (!tryFirst) {
            bool writable = false;
            if (!waitMaster(-1, true, &writable)) return false;
            if (!writable) continue;
        }
        tryFirst = !config.pace;
        size_t want = data.size() - done;
        if (config.pace) want = std::min(want, pacer.chunk());
        if (config.pace) pacer.holdFor(want);
        ssize_t n = ::write(pty.master(), data.data() + done, want);
        if (n < 0 && errno == EAGAIN) {
            tryFirst = false;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
        bytesSent += static_cast<unsigned long long>(n);
        if (config.pace) pacer.sent(static_cast<size_t>(n));
    }
    return true;
}

bool Sensor::Impl::pause() {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPauseMs);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) return true;
        if (!waitMaster(static_cast<int>(left.count()), false, nullptr)) return false;
    }
}

// Closing the master throws away what the host has not read yet; the lines
// sent before the cable is pulled have reached the host, so they are left to
// be read first (for a while: a host that never reads does not hold it up).
// Written bytes reach the slave's queue a moment later, hence the grace time.
void Sensor::Impl::unplugWhenRead() {
    auto now = std::chrono::steady_clock::now();
    auto graceEnd = now + std::chrono::milliseconds(kUnplugGraceMs);
    auto giveUp = now + std::chrono::milliseconds(kUnplugDrainMs);
    while ((std::chrono::steady_clock::now() < graceEnd || pty.unreadByHost() > 0) &&
           std::chrono::steady_clock::now() < giveUp) {
        if (!waitMaster(kUnplugPollMs, false, nullptr)) break;
    }
    pty.close();
}

// ---- Reading -------------------------------------------------------------------

// Waits for the master (and for a stop request), taking in whatever the host
// sends meanwhile. False when serving must end.
bool Sensor::Impl::waitMaster(int timeoutMs, bool wantWrite, bool *writable) {
    if (pty.master() < 0 || stopping) return false;
    pollfd fds[2] = {{pty.master(), static_cast<short>(POLLIN | (wantWrite ? POLLOUT : 0)), 0}, {wake[0], POLLIN, 0}};
    int n = poll(fds, 2, timeoutMs);
    if (n < 0) return errno == EINTR;
    if (stopping || (fds[1].revents & POLLIN)) return false;
    if (fds[0].revents & (POLLERR | POLLNVAL)) return false;
    if ((fds[0].revents & POLLIN) && !readMaster()) return false;
    if (writable) *writable = (fds[0].revents & POLLOUT) != 0;
    return true;
}

bool Sensor::Impl::readMaster() {
    char buf[256];
    ssize_t n = ::read(pty.master(), buf, sizeof buf);
    if (n < 0) return errno == EAGAIN || errno == EINTR;
    if (n == 0) return false;
    // The host's speed as it is now stands for the bytes just read.
    if (hostSpeed(pty.master()) == speedCode(currentRate())) {
        splitter.feed(buf, static_cast<size_t>(n), [this](const std::string &line) { takeLine(line); });
    } else {
        splitter.reset();
        if (config.garbageAtWrongRate) answerWithGarbage(static_cast<size_t>(n));
    }
    return true;
}

void Sensor::Impl::takeLine(const std::string &line) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (received.size() >= kMaxReceivedLines) received.pop_front();
        received.push_back(line);
    }
    if (line == "\n" || pendingLines.size() >= kMaxPendingLines) return;
    const auto now = std::chrono::steady_clock::now();
    const auto crossing = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(config.pace ? static_cast<double>(line.size()) * 10.0 / currentRate() : 0.0));
    pendingLines.push_back({line, now + crossing});
}

// A line at the wrong speed turns what arrives into noise on the way back.
void Sensor::Impl::answerWithGarbage(size_t count) {
    size_t n = std::min<size_t>(1 + count / 2, 32);
    for (size_t i = 0; i < n && pendingGarbage.size() < kMaxPendingGarbage; ++i) {
        unsigned byte = garbageRng() & 0xFFu;
        pendingGarbage += (byte % 8 == 0) ? '\n' : static_cast<char>(byte);
    }
}

// ---- The object ------------------------------------------------------------------

Sensor::Sensor(const Config &config) : impl_(std::make_unique<Impl>(config)) {}

Sensor::~Sensor() { stop(); }

const std::string &Sensor::path() const { return impl_->pty.path(); }

void Sensor::start() {
    Impl &d = *impl_;
    if (d.running || d.pty.master() < 0) return;
    char drain[16];
    while (::read(d.wake[0], drain, sizeof drain) > 0) {
    }
    d.stopping = false;
    d.thread = std::thread([&d] { d.serve(); });
    d.running = true;
}

void Sensor::stop() {
    Impl &d = *impl_;
    if (!d.running) return;
    d.stopping = true;
    char byte = 1;
    ssize_t ignored = ::write(d.wake[1], &byte, 1);
    (void)ignored;  // a full pipe already wakes the thread
    d.thread.join();
    d.running = false;
}

void Sensor::unplug() {
    stop();
    impl_->pty.close();
}

void Sensor::reset() {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->responder.reboot(impl_->config.bitrate);
    impl_->lineRate = impl_->config.bitrate;
}

void Sensor::inject(const std::string &prefix, Fault fault, int times) {
    if (times == 0 || !fault) return;
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->faults.push_back({prefix, std::move(fault), times});
}

std::vector<std::string> Sensor::received() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return {impl_->received.begin(), impl_->received.end()};
}

std::vector<std::string> Sensor::commands() const {
    std::vector<std::string> all = received();
    std::vector<std::string> commands;
    for (const std::string &line : all)
        if (line != "\n") commands.push_back(line);
    return commands;
}

int Sensor::protocol() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->responder.protocol();
}

int Sensor::bitrate() const { return impl_->currentRate(); }

bool Sensor::laserOn() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->responder.laserOn();
}

bool Sensor::timeAdjust() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->responder.timeAdjust();
}

std::vector<std::vector<int>> Sensor::sentScans() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    const std::deque<std::vector<int>> &scans = impl_->responder.sentScans();
    return {scans.begin(), scans.end()};
}

std::vector<ScanTruth> Sensor::truths() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    const std::deque<ScanTruth> &truths = impl_->responder.clock().truths();
    return {truths.begin(), truths.end()};
}

unsigned long long Sensor::bytesSent() const { return impl_->bytesSent; }

}  // namespace sim

/*
 * Plays the far end of a pseudo-terminal on its own thread, which starts in the constructor and is
 * joined in the destructor. run() takes one queued line at a time, looks up its scripted reply and
 * hands it to play(). takeInput() runs both between replies and inside play(), so a "QT" can cut a
 * flood short. The test's thread and the script's share the replies and the line lists under
 * mutex_. A reply must be registered before its line is taken from the queue, because a line
 * without one is dropped.
 */
#include "ScriptedPeer.h"

#include <chrono>
#include <poll.h>
#include <unistd.h>

namespace testsupport {

namespace {

using Clock = std::chrono::steady_clock;

// The script's own limit: far beyond any bound of the library.
constexpr auto kHardLimit = std::chrono::seconds(90);
constexpr int kFloodTickMs = 20;

}  // namespace

// For "00" the sum is 96, its low six bits are 0x20, and adding 0x30 gives 'P', hence "00P\n".
std::string sealed(const std::string &text) {
    unsigned sum = 0;
    for (char c : text) sum += static_cast<unsigned char>(c);
    return text + static_cast<char>((sum & 0x3F) + 0x30) + "\n";
}

ScriptedPeer::ScriptedPeer(PtyPeer &peer, bool obeysStop) : peer_(peer), obeysStop_(obeysStop) {
    thread_ = std::thread([this] { run(); });
}

ScriptedPeer::~ScriptedPeer() {
    // Set before the join: run() and play() both poll it, and the join would otherwise wait for
    // the script's own limit.
    done_ = true;
    thread_.join();
}

void ScriptedPeer::on(const std::string &cmd, Reply reply) {
    std::lock_guard<std::mutex> lock(mutex_);
    replies_[cmd].push_back(std::move(reply));
}

std::vector<std::string> ScriptedPeer::received() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
}

bool ScriptedPeer::stopSeen() const {
    for (const std::string &line : received())
        if (line == "QT\n") return true;
    return false;
}

// Reads what the host wrote, without waiting, and files each whole line.
void ScriptedPeer::takeInput() {
    pollfd pfd{peer_.master(), POLLIN, 0};
    while (poll(&pfd, 1, 0) > 0 && (pfd.revents & POLLIN)) {
        char buf[256];
        const ssize_t n = read(peer_.master(), buf, sizeof buf);
        if (n <= 0) break;
        pending_.append(buf, static_cast<size_t>(n));
    }
    for (size_t end; (end = pending_.find('\n')) != std::string::npos; pending_.erase(0, end + 1)) {
        const std::string line = pending_.substr(0, end + 1);
        std::lock_guard<std::mutex> lock(mutex_);
        received_.push_back(line);
        // Set as soon as the line is read, so that play() gives up at its next check, also on
        // replies to lines queued before the "QT".
        if (line == "QT\n" && obeysStop_) stopped_ = true;
        unanswered_.push_back(line);
    }
}

void ScriptedPeer::play(const Reply &reply) {
    for (const Piece &piece : reply) {
        const auto start = Clock::now();
        while (!done_ && Clock::now() - start < std::chrono::milliseconds(piece.pauseMs))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const auto floodEnd = Clock::now() + std::chrono::milliseconds(piece.floodMs);
        // The body runs once even when floodMs is 0, which sends an ordinary piece a single time.
        do {
            if (stopped_ || done_) return;
            peer_.send(piece.text);
            if (piece.floodMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(kFloodTickMs));
            takeInput();
        } while (Clock::now() < floodEnd);
    }
}

void ScriptedPeer::run() {
    const auto limit = Clock::now() + kHardLimit;
    while (!done_ && Clock::now() < limit) {
        takeInput();
        std::string line;
        Reply reply;
        bool have = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!unanswered_.empty()) {
                line = unanswered_.front();
                unanswered_.pop_front();
                if (line == "QT\n" && stopped_) {
                    // Cleared before the answer is played, or play() would return without sending
                    // it.
                    stopped_ = false;
                    reply = {{0, "QT\n00P\n\n"}};
                    have = true;
                } else {
                    auto found = replies_.find(line);
                    if (found != replies_.end() && !found->second.empty()) {
                        reply = std::move(found->second.front());
                        found->second.pop_front();
                        have = true;
                    }
                }
            }
        }
        if (have) {
            // Played outside the lock, since play() calls takeInput(), which locks the same
            // non-recursive mutex.
            play(reply);
            continue;
        }
        pollfd pfd{peer_.master(), POLLIN, 0};
        poll(&pfd, 1, 10);
    }
}

}  // namespace testsupport

#include "DataStream.h"

#include <StopSignals.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <mutex>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace cli {

namespace {

using Clock = std::chrono::steady_clock;

// After a stop, how long a write waits for room while the reader takes
// nothing; a reader that takes some gets as long again.
constexpr auto kStopGrace = std::chrono::seconds(2);
// While no stop is asked, how often a wait for room looks for one: a
// signal that lands on another thread does not interrupt this one's poll().
constexpr int kStopLookMs = 100;
// A scan's text, in any format, fits this whole, so that each reaches the
// writer in one piece.
constexpr size_t kBufferBytes = 1 << 20;

class Writer {
public:
    explicit Writer(int fd) : fd_(fd) {
        struct stat st;
        // A file or a device of its own never waits on a reader.
        waits_ = fstat(fd, &st) != 0 || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) || S_ISCHR(st.st_mode);
    }

    ssize_t write(const char *data, size_t size) {
        if (unwritten_ > 0) return drop(size);
        size_t done = 0;
        while (done < size) {
            const size_t piece = waits_ ? pieceAt(data + done, size - done) : size - done;
            const ssize_t n = writeSome(data + done, piece);
            if (n < 0) return done > 0 ? static_cast<ssize_t>(done) : -1;  // stdio asks again for the rest
            if (n == 0) return static_cast<ssize_t>(done + drop(size - done));
            done += static_cast<size_t>(n);
        }
        return static_cast<ssize_t>(done);
    }

    int close() { return ::close(fd_); }
    char *buffer() { return buffer_.data(); }
    unsigned long long unwritten() const { return unwritten_; }

private:
    ssize_t drop(size_t size) {
        unwritten_ += size;
        return static_cast<ssize_t>(size);
    }

    // Whole lines up to PIPE_BUF bytes; a longer line in PIPE_BUF pieces.
    static size_t pieceAt(const char *data, size_t size) {
        const size_t most = std::min<size_t>(size, PIPE_BUF);
        if (most == size && data[size - 1] == '\n') return size;
        for (size_t end = most; end > 0; --end)
            if (data[end - 1] == '\n') return end;
        return most;
    }

    // Bytes written, 0 when the stream gives way to a stop, -1 with errno
    // for a failure.
    ssize_t writeSome(const char *data, size_t size) {
        for (;;) {
            if (waits_) {
                const int room = waitForRoom();
                if (room <= 0) return room;
            }
            const ssize_t n = ::write(fd_, data, size);
            if (n >= 0) {
                progress_ = Clock::now();
                return n;
            }
            // Interrupted, or nothing taken: tried again (after the wait for
            // room, which decides whether a stop gives the rest up).
            if (errno != EINTR && errno != EAGAIN) return -1;
        }
    }

    // 1 when poll() shows room (or a fault that the write will report), 0
    // when a stop has waited out its grace, -1 for a failed poll().
    int waitForRoom() {
        for (;;) {
            int timeout = kStopLookMs;
            if (StopSignals::asked() != 0) {
                const auto since = std::max(progress_, stopSeen());
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(since + kStopGrace - Clock::now());
                if (left.count() <= 0) return 0;
                timeout = static_cast<int>(std::min<long>(left.count(), kStopLookMs));
            }
            pollfd p{fd_, POLLOUT, 0};
            const int ready = poll(&p, 1, timeout);
            if (ready > 0) return 1;
            if (ready < 0 && errno != EINTR) return -1;
        }
    }

    Clock::time_point stopSeen() {
        if (!stopSeen_) stopSeenAt_ = Clock::now(), stopSeen_ = true;
        return stopSeenAt_;
    }

    int fd_;
    bool waits_;
    std::vector<char> buffer_ = std::vector<char>(kBufferBytes);  // stdio's, given: it takes no size without one
    std::atomic<unsigned long long> unwritten_{0};  // read from other threads
    Clock::time_point progress_{};
    bool stopSeen_ = false;
    Clock::time_point stopSeenAt_{};
};

// The writers behind open streams, for unwrittenBytes().
struct Open {
    FILE *stream;
    Writer *writer;
};
std::mutex openLock;
std::vector<Open> openStreams;

ssize_t writeData(void *cookie, const char *data, size_t size) { return static_cast<Writer *>(cookie)->write(data, size); }

int closeData(void *cookie) {
    Writer *writer = static_cast<Writer *>(cookie);
    {
        std::lock_guard<std::mutex> lock(openLock);
        openStreams.erase(std::remove_if(openStreams.begin(), openStreams.end(),
                                         [&](const Open &open) { return open.writer == writer; }),
                          openStreams.end());
    }
    const int result = writer->close();
    delete writer;
    return result;
}

}  // namespace

FILE *openDataStream(int fd) {
    Writer *writer = new Writer(fd);
    FILE *stream = fopencookie(writer, "w", cookie_io_functions_t{nullptr, writeData, nullptr, closeData});
    if (stream == nullptr) {
        const int error = errno;
        delete writer;
        errno = error;
        return nullptr;
    }
    // A terminal shows each line as it is written, as stdio's own does.
    setvbuf(stream, writer->buffer(), isatty(fd) ? _IOLBF : _IOFBF, kBufferBytes);
    std::lock_guard<std::mutex> lock(openLock);
    openStreams.push_back({stream, writer});
    return stream;
}

unsigned long long unwrittenBytes(FILE *stream) {
    std::lock_guard<std::mutex> lock(openLock);
    for (const Open &open : openStreams)
        if (open.stream == stream) return open.writer->unwritten();
    return 0;
}

}  // namespace cli

#include "PlainLine.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <termios.h>
#include <unistd.h>

namespace bench {

namespace {
speed_t speedCode(int bitrate) {
    switch (bitrate) {
        case 19200: return B19200;
        case 57600: return B57600;
        case 115200: return B115200;
        default: throw std::runtime_error("plain line: unsupported bit rate");
    }
}

[[noreturn]] void fail(const char *what) { throw std::runtime_error(std::string(what) + ": " + strerror(errno)); }

// Bytes a read takes at once; a pty line discipline holds 4 KiB.
constexpr size_t kReadChunk = 4096;
}  // namespace

PlainLine::PlainLine(const std::string &path, int bitrate) {
    fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0) fail("plain line: open");
    termios tio;
    if (tcgetattr(fd_, &tio) != 0) {
        close(fd_);
        fail("plain line: tcgetattr");
    }
    cfmakeraw(&tio);
    cfsetospeed(&tio, speedCode(bitrate));
    cfsetispeed(&tio, speedCode(bitrate));
    tio.c_cflag &= ~CRTSCTS;
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 5;
    if (tcsetattr(fd_, TCSANOW, &tio) != 0) {
        close(fd_);
        fail("plain line: tcsetattr");
    }
}

PlainLine::~PlainLine() { close(fd_); }

bool PlainLine::send(const std::string &text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd_, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool PlainLine::receive(size_t bytes) {
    char buf[kReadChunk];
    while (bytes > 0) {
        ssize_t n = read(fd_, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes -= static_cast<size_t>(n) < bytes ? static_cast<size_t>(n) : bytes;
    }
    return true;
}

std::string PlainLine::receiveReplies(int replies) {
    std::string text;
    int ends = 0;
    char buf[kReadChunk];
    while (ends < replies) {
        ssize_t n = read(fd_, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw std::runtime_error("plain line: the sensor fell silent before its reply ended");
        for (ssize_t i = 0; i < n; ++i) {
            if (buf[i] == '\n' && !text.empty() && text.back() == '\n') ++ends;
            text += buf[i];
        }
    }
    return text;
}

}  // namespace bench

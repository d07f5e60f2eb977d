/*
 * A small HTTP and WebSocket client on a bare loopback socket, which can also build frames that
 * break the protocol, such as unmasked ones or a length with no data behind it. What arrives is
 * gathered in buffer_ by fill; handshake removes the reply's head from it, so it has to run before
 * replyBody or next. The frame builders only return bytes, which the caller passes to send. Each
 * wait fixes its deadline on entry, so data trickling in cannot prolong it.
 */
#include "RawClient.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace viewtest {

namespace {

using Clock = std::chrono::steady_clock;

// Never below zero, because poll takes a negative timeout as no limit at all.
int msLeft(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

Clock::time_point after(double seconds) {
    return Clock::now() + std::chrono::milliseconds(static_cast<long long>(seconds * 1000));
}

}  // namespace

// The code is the first two payload bytes, high byte first: 0x03 0xE8 gives 3 * 256 + 232 = 1000.
// Without the casts to unsigned char, 0xE8 could be sign-extended and spoil the high byte. A
// payload too short for a code gives 0.
uint16_t Frame::closeCode() const {
    if (payload.size() < 2) return 0;
    return static_cast<uint16_t>(static_cast<unsigned char>(payload[0]) << 8 | static_cast<unsigned char>(payload[1]));
}

RawClient::RawClient(int port, int receiveBuffer) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return;
    // Has to come before connect, since the buffer size influences the window scaling agreed when
    // the connection opens.
    if (receiveBuffer > 0) setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        close(fd_);
        // From here on -1 marks a client that never connected; send and fill test for it and
        // return false.
        fd_ = -1;
    }
}

RawClient::~RawClient() {
    if (fd_ >= 0) close(fd_);
}

bool RawClient::send(const std::string &bytes) {
    size_t sent = 0;
    const auto deadline = after(kClientWaitSeconds);
    while (fd_ >= 0 && sent < bytes.size()) {
        pollfd p{fd_, POLLOUT, 0};
        if (poll(&p, 1, msLeft(deadline)) <= 0) return false;
        // MSG_DONTWAIT keeps a full socket from blocking past the deadline, and MSG_NOSIGNAL turns
        // a write to a closed connection into an error instead of a SIGPIPE that would end the
        // test process.
        const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
    }
    return fd_ >= 0;
}

// `bytes` is the total buffer_ must reach, not an amount to add, and more than that may arrive.
// After a failure closed_ tells the cases apart: it is set on end of stream or a read error, and
// stays false on a timeout.
bool RawClient::fill(size_t bytes, double seconds) {
    const auto deadline = after(seconds);
    while (buffer_.size() < bytes) {
        if (closed_ || fd_ < 0) return false;
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, msLeft(deadline)) <= 0) return false;
        char chunk[65536];
        const ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            closed_ = true;
            return false;
        }
        buffer_.append(chunk, static_cast<size_t>(n));
    }
    return true;
}

std::string upgradeFields(const std::string &origin, const std::string &protocol) {
    std::string fields = "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                         "Sec-WebSocket-Version: 13\r\n";
    if (!origin.empty()) fields += "Origin: " + origin + "\r\n";
    if (!protocol.empty()) fields += "Sec-WebSocket-Protocol: " + protocol + "\r\n";
    return fields;
}

std::string RawClient::handshake(const std::string &path, const std::string &host, const std::string &fields) {
    if (!send("GET " + path + " HTTP/1.1\r\nHost: " + host + "\r\n" + fields + "\r\n")) return "";
    const auto deadline = after(kClientWaitSeconds);
    size_t end;
    // Each round asks for one byte more than is held, so any new data triggers another search. If
    // the blank line never comes, the first line received so far is returned, or everything held
    // if not even that is complete.
    while ((end = buffer_.find("\r\n\r\n")) == std::string::npos)
        if (!fill(buffer_.size() + 1, msLeft(deadline) / 1000.0)) return buffer_.substr(0, buffer_.find("\r\n"));
    head_ = buffer_.substr(0, end + 4);
    // Bytes after the head stay in buffer_: they are the start of the body, or frames the server
    // sent right behind its reply.
    buffer_.erase(0, end + 4);
    return head_.substr(0, head_.find("\r\n"));
}

std::string RawClient::replyBody() {
    const size_t at = head_.find("Content-Length: ");
    if (at == std::string::npos) return "";
    // 16 is the length of "Content-Length: "; stoul stops at the line end. The body is not removed
    // from buffer_, and one cut short is returned as far as it came.
    const size_t length = std::stoul(head_.substr(at + 16));
    fill(length, kClientWaitSeconds);
    return buffer_.substr(0, length);
}

std::string RawClient::frame(int opcode, const std::string &payload, bool fin, bool masked, int rsv) {
    std::string out;
    out += static_cast<char>((fin ? 0x80 : 0) | (rsv & 7) << 4 | (opcode & 0xF));
    const uint8_t maskBit = masked ? 0x80 : 0;
    const uint64_t size = payload.size();
    // Up to 125 the length sits in the second byte. 126 is written as the marker 126 and then 00
    // 7E, and 65536 as the marker 127 and eight bytes, high byte first.
    if (size < 126) {
        out += static_cast<char>(maskBit | size);
    } else if (size <= 0xFFFF) {
        out += static_cast<char>(maskBit | 126);
        out += static_cast<char>(size >> 8);
        out += static_cast<char>(size);
    } else {
        out += static_cast<char>(maskBit | 127);
        for (int shift = 56; shift >= 0; shift -= 8) out += static_cast<char>(size >> shift);
    }
    const char mask[4] = {0x37, 0x1a, 0x5c, 0x06};
    if (masked) out.append(mask, 4);
    for (size_t i = 0; i < payload.size(); ++i)
        out += masked ? static_cast<char>(payload[i] ^ mask[i % 4]) : payload[i];
    return out;
}

std::string RawClient::claimedLength(uint64_t length) {
    // 0x82 is a final binary frame and 0xff the mask bit with the marker 127. Neither mask nor
    // payload follows, so the receiver has only the claimed length to go by.
    std::string header = "\x82\xff";
    for (int shift = 56; shift >= 0; shift -= 8) header += static_cast<char>(length >> shift);
    return header;
}

// Nothing is removed from buffer_ until the whole frame is there, so after a timeout a later call
// can still complete it. The mask bit is dropped and no mask is read, as a server's frames come
// unmasked.
std::optional<Frame> RawClient::next(double seconds) {
    const auto deadline = after(seconds);
    auto left = [&] { return msLeft(deadline) / 1000.0; };
    if (!fill(2, left())) return std::nullopt;
    const uint8_t second = static_cast<uint8_t>(buffer_[1]);
    size_t header = 2;
    uint64_t length = second & 0x7F;
    if (length == 126) header = 4;
    if (length == 127) header = 10;
    if (!fill(header, left())) return std::nullopt;
    if (header > 2) {
        length = 0;
        for (size_t i = 2; i < header; ++i) length = length << 8 | static_cast<uint8_t>(buffer_[i]);
    }
    if (!fill(header + length, left())) return std::nullopt;
    Frame f;
    f.opcode = static_cast<uint8_t>(buffer_[0]) & 0xF;
    f.payload = buffer_.substr(header, length);
    buffer_.erase(0, header + length);
    return f;
}

// Frames of other kinds that come first are consumed and lost; a close frame ends the search
// early.
std::optional<Frame> RawClient::nextBinary(double seconds) {
    const auto deadline = after(seconds);
    for (;;) {
        std::optional<Frame> f = next(msLeft(deadline) / 1000.0);
        if (!f || f->opcode == 0x2) return f;
        if (f->opcode == 0x8) return std::nullopt;
    }
}

bool RawClient::waitForClose(double seconds) {
    const auto deadline = after(seconds);
    while (!closed_) {
        // Emptied each time, as fill(1) would otherwise succeed on old bytes without reading.
        // Frames not yet taken are therefore discarded.
        buffer_.clear();
        if (!fill(1, msLeft(deadline) / 1000.0) && !closed_) return false;
    }
    return true;
}

}  // namespace viewtest

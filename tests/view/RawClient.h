// A WebSocket client over a plain socket, written apart from the server:
// it sends exactly the bytes a test gives (a half-sent request, a frame
// that breaks the rules, a header that claims 1.5 GB) and reads frames
// back byte by byte. Every wait is bounded.
#ifndef RANGEFINDER_TESTS_VIEW_RAWCLIENT_H
#define RANGEFINDER_TESTS_VIEW_RAWCLIENT_H

#include <cstdint>
#include <optional>
#include <string>

namespace viewtest {

constexpr double kClientWaitSeconds = 20;  // generous: only there to catch a hang

struct Frame {
    int opcode = -1;
    std::string payload;
    uint16_t closeCode() const;  // of a close frame; 0 if it has none
};

class RawClient {
public:
    // Connects to 127.0.0.1:port; receiveBuffer > 0 sets SO_RCVBUF first.
    explicit RawClient(int port, int receiveBuffer = 0);
    ~RawClient();
    RawClient(const RawClient &) = delete;
    RawClient &operator=(const RawClient &) = delete;

    bool connected() const { return fd_ >= 0; }
    bool send(const std::string &bytes);
    // A WebSocket handshake for the path; fields: more header lines, each
    // ending in \r\n. Returns the reply's status line ("" if none came).
    std::string handshake(const std::string &path, const std::string &host, const std::string &fields = "");
    // The reply's head and body as far as it came (after handshake()).
    const std::string &replyHead() const { return head_; }
    // Reads the body of a reply with Content-Length, after handshake().
    std::string replyBody();

    // A frame as a client sends it: masked unless told, with the RSV bits.
    static std::string frame(int opcode, const std::string &payload, bool fin = true, bool masked = true, int rsv = 0);
    // The first bytes of a binary frame that claims `length` bytes of payload.
    static std::string claimedLength(uint64_t length);
    bool sendText(const std::string &text) { return send(frame(0x1, text)); }

    // The next frame, or none if the connection closed or the wait passed.
    std::optional<Frame> next(double seconds = kClientWaitSeconds);
    // Frames until a binary one: the scan (or none).
    std::optional<Frame> nextBinary(double seconds = kClientWaitSeconds);
    // Waits until the server closes the connection; whether it did.
    bool waitForClose(double seconds = kClientWaitSeconds);

private:
    bool fill(size_t bytes, double seconds);  // until `buffer_` holds that many

    int fd_ = -1;
    std::string buffer_;
    std::string head_;
    bool closed_ = false;
};

// A raw request head, as a browser would send it for the scans.
std::string upgradeFields(const std::string &origin = "", const std::string &protocol = "");

}  // namespace viewtest

#endif

// WebSocket framing as the server side speaks it: the handshake's accept
// key, the frames it sends (unmasked, whole), and a reader of the frames a
// client sends that holds them to the protocol's rules and to a small size
// before it keeps a byte of their payload.
#ifndef RANGEFINDER_VIEW_WEBSOCKETFRAMES_H
#define RANGEFINDER_VIEW_WEBSOCKETFRAMES_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace view::ws {

enum Opcode : uint8_t {
    kContinuation = 0x0,
    kText = 0x1,
    kBinary = 0x2,
    kClose = 0x8,
    kPing = 0x9,
    kPong = 0xA,
};

// Close codes the server sends.
constexpr uint16_t kNormalClosure = 1000;
constexpr uint16_t kGoingAway = 1001;
constexpr uint16_t kProtocolError = 1002;
constexpr uint16_t kPolicyViolation = 1008;
constexpr uint16_t kMessageTooBig = 1009;

// The largest message a client may send. The page sends only "ready" and
// a Foxglove client short JSON requests; anything longer is refused from
// its header on, so a declared length never reserves memory.
constexpr size_t kMaxClientMessage = 4096;
// Control frames carry at most this much, as the protocol says.
constexpr size_t kMaxControlPayload = 125;

// Sec-WebSocket-Accept for a client's Sec-WebSocket-Key.
std::string acceptKey(const std::string &clientKey);

// One whole frame (FIN set, no mask) carrying the payload.
std::string frame(Opcode opcode, const std::string &payload);
// A close frame with its code and as much of the reason as fits.
std::string closeFrame(uint16_t code, const std::string &reason);

// A client's message: text or binary, reassembled from its fragments; or
// one of its control frames.
struct Message {
    Opcode opcode = kText;
    std::string payload;
};

class FrameReader {
public:
    enum class Result {
        NeedMore,
        Message,
        Refused
    };

    // Takes the next message or control frame from the front of `input`
    // (consumed as it goes). Refused: the client broke a rule; code() and
    // reason() say which, and the connection is to be closed with them.
    Result next(std::string &input, Message &out);

    uint16_t code() const { return code_; }
    const std::string &reason() const { return reason_; }

private:
    Result refuse(uint16_t code, const char *reason);

    bool fragmented_ = false;  // a data message's first fragment has come, not its last
    Opcode fragmentedOpcode_ = kText;
    std::string fragments_;
    uint16_t code_ = 0;
    std::string reason_;
};

}  // namespace view::ws

#endif

/*
 * Turns payloads into the bytes of outgoing WebSocket frames, derives the handshake's accept key,
 * and parses a client's bytes back into messages. The caller appends what it received to a buffer
 * and calls next() until it returns NeedMore; whole frames are cut from the front and a partial
 * one stays there. Fragments of an unfinished message live in the reader between calls, so each
 * connection needs a reader of its own.
 */
#include "WebSocketFrames.h"

#include "Sha1.h"

#include <algorithm>

namespace view::ws {

namespace {

// The protocol's fixed suffix of the accept key.
constexpr const char *kAcceptGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

// The top bit of the four-bit opcode marks a control frame: 0x8, 0x9 and 0xA have it, 0x0 to 0x2
// do not.
bool isControl(uint8_t opcode) { return (opcode & 0x8) != 0; }
bool isKnown(uint8_t opcode) {
    return opcode == kContinuation || opcode == kText || opcode == kBinary || opcode == kClose || opcode == kPing ||
           opcode == kPong;
}

}  // namespace

std::string acceptKey(const std::string &clientKey) {
    const auto digest = sha1(clientKey + kAcceptGuid);
    return base64(digest.data(), digest.size());
}

std::string frame(Opcode opcode, const std::string &payload) {
    std::string out;
    // The longest header is 10 bytes: two fixed ones and a 64-bit length.
    out.reserve(payload.size() + 10);
    out += static_cast<char>(0x80 | opcode);
    const uint64_t size = payload.size();
    // The shortest length form that fits, high byte first: 125 goes into the second byte itself,
    // while 300 becomes 126, 1, 44.
    if (size < 126) {
        out += static_cast<char>(size);
    } else if (size <= 0xFFFF) {
        out += static_cast<char>(126);
        out += static_cast<char>(size >> 8);
        out += static_cast<char>(size & 0xFF);
    } else {
        out += static_cast<char>(127);
        for (int shift = 56; shift >= 0; shift -= 8) out += static_cast<char>((size >> shift) & 0xFF);
    }
    out += payload;
    return out;
}

std::string closeFrame(uint16_t code, const std::string &reason) {
    std::string payload;
    payload += static_cast<char>(code >> 8);
    payload += static_cast<char>(code & 0xFF);
    // Cut on a character boundary, so that the reason stays valid UTF-8.
    size_t keep = std::min(reason.size(), kMaxControlPayload - 2);
    while (keep > 0 && keep < reason.size() && (static_cast<unsigned char>(reason[keep]) & 0xC0) == 0x80) --keep;
    // At most 123 bytes of reason remain, since the code takes two of the 125.
    payload.append(reason, 0, keep);
    return frame(kClose, payload);
}

// Every refusal comes before the frame is erased, so the offending bytes stay at the front of the
// input.
FrameReader::Result FrameReader::refuse(uint16_t code, const char *reason) {
    code_ = code;
    reason_ = reason;
    return Result::Refused;
}

FrameReader::Result FrameReader::next(std::string &input, Message &out) {
    for (;;) {
        // NeedMore consumes nothing of the partial frame; its header is parsed afresh on the next
        // call.
        if (input.size() < 2) return Result::NeedMore;
        const uint8_t first = static_cast<uint8_t>(input[0]), second = static_cast<uint8_t>(input[1]);
        const bool fin = (first & 0x80) != 0;
        const uint8_t opcode = first & 0x0F;
        if ((first & 0x70) != 0) return refuse(kProtocolError, "reserved bits set");
        if (!isKnown(opcode)) return refuse(kProtocolError, "unknown opcode");
        if ((second & 0x80) == 0) return refuse(kProtocolError, "a client's frame must be masked");
        uint64_t length = second & 0x7F;
        size_t header = 2;
        if (length == 126) {
            header = 4;
            if (input.size() < header) return Result::NeedMore;
            // The casts to uint8_t keep a byte above 0x7F from being sign-extended into the
            // length.
            length = static_cast<uint64_t>(static_cast<uint8_t>(input[2])) << 8 | static_cast<uint8_t>(input[3]);
        } else if (length == 127) {
            header = 10;
            if (input.size() < header) return Result::NeedMore;
            length = 0;
            for (size_t i = 2; i < 10; ++i) length = length << 8 | static_cast<uint8_t>(input[i]);
        }
        if (isControl(opcode)) {
            if (!fin) return refuse(kProtocolError, "a control frame must not be fragmented");
            if (length > kMaxControlPayload) return refuse(kProtocolError, "a control frame carries at most 125 bytes");
        } else {
            // Judged from the header alone, before any payload is kept.
            const uint64_t sofar = fragmented_ && opcode == kContinuation ? fragments_.size() : 0;
            // Subtracting avoids the overflow that adding a 64-bit length could cause, and cannot
            // wrap, as the fragments never exceed the limit. With 4000 bytes gathered, a
            // continuation may bring 96 more.
            if (length > kMaxClientMessage - sofar) return refuse(kMessageTooBig, "message too big");
            if (opcode == kContinuation && !fragmented_) return refuse(kProtocolError, "a continuation of nothing");
            if (opcode != kContinuation && fragmented_)
                return refuse(kProtocolError, "a new message inside a fragmented one");
        }
        header += 4;  // the mask
        // The checks above have bounded the length, so this sum cannot overflow.
        if (input.size() < header + length) return Result::NeedMore;
        const char *mask = input.data() + header - 4;
        std::string payload = input.substr(header, length);
        for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(payload[i] ^ mask[i % 4]);
        input.erase(0, header + length);

        // A control frame may arrive between fragments; it is returned at once and leaves the
        // gathered ones untouched.
        if (isControl(opcode)) {
            out.opcode = static_cast<Opcode>(opcode);
            out.payload = std::move(payload);
            return Result::Message;
        }
        // Only a message's first frame names its type, so it is kept for when the last fragment
        // arrives.
        if (opcode != kContinuation) {
            fragmentedOpcode_ = static_cast<Opcode>(opcode);
            fragments_.clear();
        }
        fragments_ += payload;
        fragmented_ = !fin;
        if (fin) {
            out.opcode = fragmentedOpcode_;
            out.payload.swap(fragments_);
            // The swap left the caller's old payload here.
            fragments_.clear();
            return Result::Message;
        }
    }
}

}  // namespace view::ws

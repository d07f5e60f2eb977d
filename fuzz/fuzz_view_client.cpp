// What a viewer's connection sends the view, as any peer on the network
// could send it: a request head, then WebSocket frames, arriving in pieces
// of any size (the first byte of the input sets the piece size). The head
// is parsed only once whole and within its bound; the frames are taken
// whole or refused, a message never beyond the size a client may send, a
// control frame never beyond 125 bytes, and the bytes kept waiting never
// beyond one frame's header and payload.
#include <HttpRequest.h>
#include <WebSocketFrames.h>

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    const size_t piece = 1 + data[0] % 64;
    const std::string bytes(reinterpret_cast<const char *>(data) + 1, size - 1);

    std::string input;
    size_t at = 0;
    bool open = false;
    view::ws::FrameReader frames;
    while (at < bytes.size()) {
        input.append(bytes, at, piece);
        at += piece;
        if (!open) {
            view::HttpRequest request;
            size_t head = 0;
            const view::HeadStatus status = view::parseRequestHead(input, request, head);
            if (status == view::HeadStatus::Incomplete) {
                if (input.size() >= view::kMaxRequestHead) abort();  // should have been refused
                continue;
            }
            if (status != view::HeadStatus::Complete) return 0;
            if (head > view::kMaxRequestHead || head > input.size()) abort();
            (void)request.fieldHasToken("upgrade", "websocket");
            input.erase(0, head);
            open = true;
        }
        view::ws::Message message;
        for (;;) {
            const view::ws::FrameReader::Result result = frames.next(input, message);
            if (result == view::ws::FrameReader::Result::Refused) {
                if (frames.code() == 0 || frames.reason().empty()) abort();
                return 0;
            }
            if (result == view::ws::FrameReader::Result::NeedMore) break;
            const bool control = (message.opcode & 0x8) != 0;
            if (message.payload.size() > (control ? view::ws::kMaxControlPayload : view::ws::kMaxClientMessage))
                abort();
        }
        // What waits is at most a frame's header (14 bytes) and its payload, and a piece.
        if (input.size() > 14 + view::ws::kMaxClientMessage + piece) abort();
    }
    return 0;
}

// The server's pieces on their own: the handshake's key, the reader of a
// client's frames and its rules, the request head, and which Host and
// Origin values are served.
#include "HostCheck.h"
#include "HttpRequest.h"
#include "RawClient.h"
#include "Sha1.h"
#include "WebSocketFrames.h"

#include <gtest/gtest.h>

namespace {

using namespace view;
using viewtest::RawClient;

// Turns each byte into two lowercase digits, high half first, so the 20 bytes give 40 characters
// in the notation of the expected values: 0xda becomes "da".
std::string hex(const std::array<uint8_t, 20> &digest) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t byte : digest) {
        out += digits[byte >> 4];
        out += digits[byte & 15];
    }
    return out;
}

TEST(Handshake, DigestAndAcceptKeyMatchPublishedValues) {
    // Inputs of 0, 3, 56 (padding spills into a second block) and 64 bytes.
    EXPECT_EQ(hex(sha1("")), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_EQ(hex(sha1("abc")), "a9993e364706816aba3e25717850c26c9cd0d89d");
    // SHA-1's padding needs at least nine bytes, a 0x80 and an eight-byte length. 56 + 9 = 65 is
    // one more than a block holds.
    EXPECT_EQ(hex(sha1("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")),
              "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
    // The message fills its block exactly, so the padding makes up a second block alone.
    EXPECT_EQ(hex(sha1(std::string(64, 'a'))), "0098ba824b5c16427bd7a1122a5a442a25ec644d");
    // The protocol's own example.
    EXPECT_EQ(ws::acceptKey("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
    // The bits regroup as 111110, 111111 and 1111 filled up with 00, that is 62, 63 and 60: the
    // two symbols outside letters and digits, then "8" and one "=" of padding.
    const uint8_t two[] = {0xfb, 0xff};
    EXPECT_EQ(base64(two, 2), "+/8=");
}

TEST(ClientFrames, WholeAndFragmentedMessagesArriveWithControlFramesBetween) {
    ws::FrameReader reader;
    // All four frames lie in one string, and each call takes what it used off the front. The ping
    // sits between the two halves of the second "ready" and must come out first, without
    // disturbing the half already gathered.
    std::string input = RawClient::frame(0x1, "ready") + RawClient::frame(0x1, "rea", false) +
                        RawClient::frame(0x9, "p") + RawClient::frame(0x0, "dy");
    ws::Message message;
    ASSERT_EQ(reader.next(input, message), ws::FrameReader::Result::Message);
    EXPECT_EQ(message.opcode, ws::kText);
    EXPECT_EQ(message.payload, "ready");
    ASSERT_EQ(reader.next(input, message), ws::FrameReader::Result::Message);
    EXPECT_EQ(message.opcode, ws::kPing);
    EXPECT_EQ(message.payload, "p");
    ASSERT_EQ(reader.next(input, message), ws::FrameReader::Result::Message);
    // The closing fragment carries opcode 0x0, so the reader has to remember the kind from the
    // first fragment.
    EXPECT_EQ(message.opcode, ws::kText);
    EXPECT_EQ(message.payload, "ready");
    EXPECT_TRUE(input.empty());

    // Byte by byte, a frame is only taken once whole.
    const std::string whole = RawClient::frame(0x2, std::string(300, 'x'));
    std::string partial;
    // Stops one byte short of the whole. 300 bytes do not fit the 7-bit length, so the cuts also
    // fall inside the extended length and the mask.
    for (size_t i = 0; i + 1 < whole.size(); ++i) {
        partial += whole[i];
        // Reader and string both carry over to the next round, so a call that answers NeedMore
        // must not lose what has come so far.
        ASSERT_EQ(reader.next(partial, message), ws::FrameReader::Result::NeedMore) << i;
    }
    partial += whole.back();
    ASSERT_EQ(reader.next(partial, message), ws::FrameReader::Result::Message);
    EXPECT_EQ(message.payload, std::string(300, 'x'));
}

TEST(ClientFrames, BrokenRulesAndLargeMessagesAreRefusedFromTheHeader) {
    struct Case {
        const char *what;
        std::string input;
        uint16_t code;
    };
    // Sizes sit just past their bounds: 126 is one over a control frame's 125, and the two
    // fragments together exceed the limit by one byte though each fits alone. The claimed lengths
    // come without payload, so a reader that waited for it would answer NeedMore and fail. 2^63
    // would turn negative in a signed 64-bit length.
    const Case cases[] = {
        {"unmasked", RawClient::frame(0x1, "ready", true, false), ws::kProtocolError},
        {"RSV1", RawClient::frame(0x1, "ready", true, true, 4), ws::kProtocolError},
        {"RSV3", RawClient::frame(0x1, "ready", true, true, 1), ws::kProtocolError},
        {"unknown opcode", RawClient::frame(0x3, "x"), ws::kProtocolError},
        {"ping of 126 bytes", RawClient::frame(0x9, std::string(126, 'p')), ws::kProtocolError},
        {"fragmented ping", RawClient::frame(0x9, "p", false), ws::kProtocolError},
        {"continuation of nothing", RawClient::frame(0x0, "x"), ws::kProtocolError},
        {"message inside a message", RawClient::frame(0x1, "a", false) + RawClient::frame(0x1, "b"),
         ws::kProtocolError},
        {"one byte too many", RawClient::frame(0x1, std::string(ws::kMaxClientMessage + 1, 'x')), ws::kMessageTooBig},
        {"fragments too many together",
         RawClient::frame(0x1, std::string(ws::kMaxClientMessage, 'x'), false) + RawClient::frame(0x0, "y"),
         ws::kMessageTooBig},
        {"1.5 GB claimed, no payload", RawClient::claimedLength(1500000000ull), ws::kMessageTooBig},
        {"2^63 claimed", RawClient::claimedLength(1ull << 63), ws::kMessageTooBig},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A new reader for each case, so that no half-gathered message or refusal reaches the next
        // one.
        ws::FrameReader reader;
        std::string input = c.input;
        ws::Message message;
        ws::FrameReader::Result result;
        // Passes over whole messages until the reader refuses or runs dry. A bad frame that was
        // accepted would thus end in NeedMore and fail the assertion below.
        while ((result = reader.next(input, message)) == ws::FrameReader::Result::Message) {
        }
        ASSERT_EQ(result, ws::FrameReader::Result::Refused);
        EXPECT_EQ(reader.code(), c.code);
        EXPECT_FALSE(reader.reason().empty());
    }
    // The largest message allowed is taken.
    ws::FrameReader reader;
    // Together with the case one byte longer, this pins the limit from both sides.
    std::string input = RawClient::frame(0x1, std::string(ws::kMaxClientMessage, 'x'));
    ws::Message message;
    EXPECT_EQ(reader.next(input, message), ws::FrameReader::Result::Message);
}

TEST(ServerFrames, LengthsInEachWidthAndCloseReasonsCutOnACharacter) {
    // 125/126 and 65535/65536 are the two places where the length field changes its width.
    for (size_t size : {0ul, 125ul, 126ul, 65535ul, 65536ul}) {
        const std::string f = ws::frame(ws::kBinary, std::string(size, 'v'));
        // Two fixed bytes, then none, two or eight more of length; a mask would add another four.
        const size_t header = size < 126 ? 2 : size <= 65535 ? 4 : 10;
        ASSERT_EQ(f.size(), header + size) << size;
        // 0x80 marks the final fragment, 0x02 is the binary opcode.
        EXPECT_EQ(static_cast<uint8_t>(f[0]), 0x82);
        EXPECT_EQ(static_cast<uint8_t>(f[1]) & 0x80, 0) << "a server's frames are not masked";
    }
    // 70 two-byte characters (140 bytes) are cut to 61 whole ones: a
    // reason takes at most 123 bytes.
    std::string reason;
    for (int i = 0; i < 70; ++i) reason += "\xc3\xa9";
    const std::string f = ws::closeFrame(1001, reason);
    // The second byte is the length itself: the mask bit is clear, and a control payload fits in
    // seven bits.
    const size_t payload = static_cast<uint8_t>(f[1]);
    EXPECT_LE(payload, ws::kMaxControlPayload);
    // The first two bytes are the close code. 61 characters make 122 + 2 = 124; a cut at 123 bytes
    // of reason would leave an odd count.
    EXPECT_EQ((payload - 2) % 2, 0u) << "cut inside a character";
    // The code travels high byte first: 1001 is 0x03, 0xe9.
    EXPECT_EQ(static_cast<uint8_t>(f[2]) << 8 | static_cast<uint8_t>(f[3]), 1001);
}

TEST(RequestHead, ParsedOnceWholeWithinItsBound) {
    HttpRequest request;
    size_t length = 0;
    const std::string head = "GET /scans?x=1 HTTP/1.1\r\nHost: 127.0.0.1:8080\r\nConnection: keep-alive, Upgrade\r\n"
                             "Sec-WebSocket-Protocol: foxglove.websocket.v1 , other\r\n\r\n";
    // The two extra bytes stand for a frame sent right behind the head. The length must stop
    // before them, so that a caller knows where the frames begin.
    ASSERT_EQ(parseRequestHead(head + "\x81\x80", request, length), HeadStatus::Complete);
    EXPECT_EQ(length, head.size());
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.target, "/scans?x=1");
    ASSERT_NE(request.field("host"), nullptr);
    EXPECT_EQ(*request.field("host"), "127.0.0.1:8080");
    // Names and tokens match whatever their case, and the list is split at commas with the spaces
    // around each entry dropped.
    EXPECT_TRUE(request.fieldHasToken("connection", "upgrade"));
    EXPECT_TRUE(request.fieldHasToken("sec-websocket-protocol", "foxglove.websocket.v1"));
    // A token has to match whole; the beginning of one is not enough.
    EXPECT_FALSE(request.fieldHasToken("sec-websocket-protocol", "foxglove"));
    EXPECT_EQ(request.field("origin"), nullptr);

    // Without its last \n the blank line that ends the head is unfinished.
    EXPECT_EQ(parseRequestHead(head.substr(0, head.size() - 1), request, length), HeadStatus::Incomplete);
    // This head never ends either, but once past the bound it is refused instead of waited for.
    EXPECT_EQ(parseRequestHead("GET / HTTP/1.1\r\nX: " + std::string(kMaxRequestHead, 'a'), request, length),
              HeadStatus::TooLarge);
    // Each of these ends in a blank line, so the fault is in a line's form and not in missing
    // bytes: no version, a fourth word, another protocol, no colon, no field name.
    for (const char *bad : {"GET /\r\n\r\n", "GET / HTTP/1.1 extra\r\n\r\n", "GET / SIP/2.0\r\n\r\n",
                            "GET / HTTP/1.1\r\nno colon\r\n\r\n", "GET / HTTP/1.1\r\n: empty name\r\n\r\n"})
        EXPECT_EQ(parseRequestHead(bad, request, length), HeadStatus::Malformed) << bad;
}

TEST(HostCheck, OnlyNamesOfThisServerAreServed) {
    struct Case {
        const char *address;
        std::vector<std::string> allowed;
        const char *host;
        bool served;
    };
    const Case cases[] = {
        {"127.0.0.1", {}, "127.0.0.1:8080", true},
        {"127.0.0.1", {}, "127.0.0.1", true},
        {"127.0.0.1", {}, "localhost:9000", true},  // through a tunnel
        {"127.0.0.1", {}, "LocalHost:8080", true},
        {"127.0.0.1", {}, "evil.example:8080", false},
        {"127.0.0.1", {}, "127.0.0.1.evil.example:8080", false},
        {"127.0.0.1", {}, "127.0.0.2:8080", false},
        {"127.0.0.1", {}, "127.0.0.1:80x", false},
        {"127.0.0.1", {}, "", false},
        {"127.0.0.1", {"robot.local"}, "Robot.Local:8080", true},
        {"127.0.0.1", {"robot.local"}, "evil.example:8080", false},
        {"0.0.0.0", {}, "127.0.0.1:8080", true},  // one of the machine's addresses
        {"0.0.0.0", {}, "localhost:8080", true},
        {"0.0.0.0", {}, "evil.example:8080", false},
        {"0.0.0.0", {}, "0.0.0.0:8080", false},
    };
    for (const Case &c : cases) {
        HostCheck check(c.address, c.allowed, {});
        EXPECT_EQ(check.hostServed(c.host), c.served) << c.address << " " << c.host;
    }
}

TEST(HostCheck, OriginsOfThisServerOrGivenOnesAreAllowed) {
    HostCheck check("127.0.0.1", {}, {"https://app.example"});
    const std::string own = "http://127.0.0.1:8080", other = "http://evil.example:8080";
    const std::string given = "https://APP.example", absent;
    // A null pointer means the request had no Origin field, as from a client that is not a
    // browser.
    EXPECT_TRUE(check.originAllowed(nullptr, "127.0.0.1:8080"));
    EXPECT_TRUE(check.originAllowed(&own, "127.0.0.1:8080"));
    // An origin counts as the server's own only if it agrees with the Host of the same request;
    // two different names for this machine do not match.
    EXPECT_FALSE(check.originAllowed(&own, "localhost:8080"));
    EXPECT_FALSE(check.originAllowed(&other, "127.0.0.1:8080"));
    // A given origin is allowed although it differs from the Host, and its case does not matter.
    EXPECT_TRUE(check.originAllowed(&given, "127.0.0.1:8080"));
    EXPECT_FALSE(check.originAllowed(&absent, "127.0.0.1:8080"));
}

}  // namespace

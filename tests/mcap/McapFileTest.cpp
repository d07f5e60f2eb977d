// The MCAP writer and reader on small files made in the test: what goes in
// comes out, a file cut anywhere gives up only its unfinished chunk, and
// damage is found by the CRCs.
#include <Crc32.h>
#include <McapFormat.h>
#include <McapReader.h>
#include <McapWriter.h>
#include <TempDir.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using testsupport::TempDir;

// 0xCBF43926 is the well-known check value of CRC-32 for these nine digits, so it ties the class
// to the standard. The loops after it only compare the class with itself.
TEST(Crc32, MatchesTheCheckValueAndGivesTheSameValueInPieces) {
    EXPECT_EQ(mcap::Crc32::of("123456789", 9), 0xCBF43926u);
    EXPECT_EQ(mcap::Crc32::of("", 0), 0u);
    // Every split of a buffer that is longer than the eight-byte rounds and
    // starts at every alignment.
    std::string text;
    // 37 is odd, so the 61 bytes all differ modulo 256 (11, 48, 85, ...), and a skipped or swapped
    // byte changes the input.
    for (int i = 0; i < 61; ++i) text.push_back(static_cast<char>(i * 37 + 11));
    for (size_t start = 0; start < 8; ++start) {
        const std::string part = text.substr(start);
        const uint32_t whole = mcap::Crc32::of(part.data(), part.size());
        // Both ends are included: at cut 0 and at cut == part.size() one update() gets no bytes
        // and must leave the value as it was.
        for (size_t cut = 0; cut <= part.size(); ++cut) {
            mcap::Crc32 crc;
            crc.update(part.data(), cut);
            crc.update(part.data() + cut, part.size() - cut);
            ASSERT_EQ(crc.value(), whole) << "start " << start << " cut " << cut;
        }
    }
}

// One message, both as the test hands it to the writer and as the reader gives it back, so that
// the two lists compare field by field.
struct Written {
    uint16_t channel;
    uint32_t sequence;
    uint64_t logTime;
    std::string data;
};

struct Read {
    std::vector<mcap::SchemaRecord> schemas;
    std::vector<mcap::ChannelRecord> channels;
    std::vector<Written> messages;
    mcap::ReadResult result;
};

// Collects what the handlers are given, in the order of the calls. Message bytes are copied
// because the comparisons come after readFile() has returned. A FormatError passes through to the
// caller, and what was collected until then is lost with it.
Read readBack(const std::string &path) {
    Read read;
    mcap::ReadHandlers handlers;
    handlers.schema = [&](const mcap::SchemaRecord &s) { read.schemas.push_back(s); };
    handlers.channel = [&](const mcap::ChannelRecord &c) { read.channels.push_back(c); };
    handlers.message = [&](const mcap::MessageRecord &m) {
        read.messages.push_back(
            {m.channelId, m.sequence, m.logTime, std::string(reinterpret_cast<const char *>(m.data), m.size)});
    };
    read.result = mcap::readFile(path, handlers);
    return read;
}

// A file that cannot be opened gives an empty string, not an error.
std::string fileText(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The stream is a temporary, so the file is flushed and closed when the statement ends and can be
// read back at once. Earlier contents are replaced.
void writeText(const std::string &path, const std::string &text) {
    std::ofstream(path, std::ios::binary).write(text.data(), static_cast<std::streamsize>(text.size()));
}

// Two channels, messages of different sizes, and chunks of `perChunk`
// messages each; returns the messages and, after each chunk, how many
// messages the file holds.
std::vector<Written> writeSample(const std::string &path, mcap::Compression compression, int count, int perChunk,
                                 std::vector<size_t> *chunkEnds = nullptr) {
    FILE *out = fopen(path.c_str(), "wb");
    EXPECT_NE(out, nullptr);
    mcap::WriterOptions options;
    options.compression = compression;
    options.chunkBytes = 1 << 30;  // chunks close where the test says
    options.chunkSpanNs = ~0ull;
    std::vector<Written> written;
    {
        // The inner block ends the writer's life before fclose() takes its FILE away.
        mcap::Writer writer(out, options);
        const uint16_t a = writer.addSchema("test.A", mcap::kSchemaEncodingJson, "{\"type\":\"object\"}");
        const uint16_t b = writer.addSchema("test.B", mcap::kSchemaEncodingJson, "{}");
        const uint16_t first = writer.addChannel(a, "/a", mcap::kMessageEncodingJson, {{"k", "v"}});
        const uint16_t second = writer.addChannel(b, "/b", mcap::kMessageEncodingJson);
        for (int i = 0; i < count; ++i) {
            // Messages 0, 3, 6, ... go to "/b" and the others to "/a", 25 ms apart. The padding
            // cycles through 0 to 54 characters, so sizes vary: message 8 has 9. Each text starts
            // with its number, by which the damage test finds a message in the file.
            Written m{i % 3 == 0 ? second : first, static_cast<uint32_t>(i), 1000000000ull * 1700000000 + i * 25000000ull,
                      "{\"i\":" + std::to_string(i) + ",\"pad\":\"" + std::string(static_cast<size_t>(i % 7) * 9, 'x') +
                          "\"}"};
            writer.addMessage(m.channel, m.sequence, m.logTime, m.logTime + 7, m.data.data(), m.data.size());
            written.push_back(m);
            // With 40 messages and 9 a chunk this closes after 9, 18, 27 and 36.
            if ((i + 1) % perChunk == 0) {
                writer.closeChunk();
                if (chunkEnds) chunkEnds->push_back(written.size());
            }
        }
        writer.finish();
        // finish() writes out the chunk still open, so a remainder makes one more end: 40 in the
        // example above. A count that divides evenly has its last end recorded already.
        if (chunkEnds && count % perChunk != 0) chunkEnds->push_back(written.size());
    }
    EXPECT_EQ(fclose(out), 0);
    return written;
}

// Compressions left out of this build are skipped here, so the tests shrink with the build and do
// not fail on it.
std::vector<mcap::Compression> builtInCompressions() {
    std::vector<mcap::Compression> all;
    for (auto c : {mcap::Compression::None, mcap::Compression::Zstd, mcap::Compression::Lz4})
        if (mcap::compressionBuiltIn(c)) all.push_back(c);
    return all;
}

// Compares the first `count` written messages; `written` may be longer, as it is for a cut file,
// but not shorter. A failed size check returns from this helper only, and the calling test goes
// on.
void expectSameMessages(const std::vector<Written> &read, const std::vector<Written> &written, size_t count) {
    ASSERT_EQ(read.size(), count);
    for (size_t i = 0; i < count; ++i) {
        EXPECT_EQ(read[i].channel, written[i].channel) << i;
        EXPECT_EQ(read[i].sequence, written[i].sequence) << i;
        EXPECT_EQ(read[i].logTime, written[i].logTime) << i;
        EXPECT_EQ(read[i].data, written[i].data) << i;
    }
}

TEST(McapFile, WhatIsWrittenReadsBackInOrderWithEveryCompression) {
    TempDir dir("rf-mcap-");
    for (mcap::Compression compression : builtInCompressions()) {
        SCOPED_TRACE(mcap::compressionName(compression));
        const std::string path = dir.file("sample.mcap");
        const auto written = writeSample(path, compression, 40, 9);
        Read read = readBack(path);
        EXPECT_TRUE(read.result.complete);
        // Four chunks of 9 messages and the last one of 4.
        EXPECT_EQ(read.result.chunks, 5u);
        ASSERT_EQ(read.schemas.size(), 2u);
        EXPECT_EQ(read.schemas[0].name, "test.A");
        EXPECT_EQ(read.schemas[0].encoding, "jsonschema");
        EXPECT_EQ(read.schemas[0].data, "{\"type\":\"object\"}");
        ASSERT_EQ(read.channels.size(), 2u);
        EXPECT_EQ(read.channels[1].topic, "/b");
        // Schema ids count from 1 in the order they were added, as the format keeps 0 for a
        // channel without a schema.
        EXPECT_EQ(read.channels[1].schemaId, 2);
        EXPECT_EQ(read.channels[1].messageEncoding, "json");
        expectSameMessages(read.messages, written, written.size());
    }
}

// A file cut at any length: either refused as no MCAP file (too short to
// hold its magic and header) or read up to its last whole chunk, never a
// message of the chunk it cut, never a crash.
TEST(McapFile, AFileCutAnywhereReadsUpToItsLastWholeChunk) {
    TempDir dir("rf-mcap-");
    for (mcap::Compression compression : builtInCompressions()) {
        SCOPED_TRACE(mcap::compressionName(compression));
        std::vector<size_t> chunkEnds;
        const auto written = writeSample(dir.file("whole.mcap"), compression, 12, 4, &chunkEnds);
        const std::string whole = fileText(dir.file("whole.mcap"));
        const std::string cut = dir.file("cut.mcap");
        size_t lastCount = 0;
        // Stops one byte short of the whole file, for which `complete` must be true; that case is
        // checked after the loop.
        for (size_t length = 0; length < whole.size(); ++length) {
            writeText(cut, whole.substr(0, length));
            Read read;
            try {
                read = readBack(cut);
            } catch (const mcap::FormatError &e) {
                // A refusal is accepted only while the cut lies within the opening magic. From
                // there on the reader must return what it has, even if that is nothing.
                ASSERT_LT(length, mcap::kMagicSize) << "cut at " << length << ": " << e.what();
                continue;
            }
            ASSERT_FALSE(read.result.complete) << "cut at " << length;
            const size_t n = read.messages.size();
            // Twelve messages in chunks of four leave 0, 4, 8 and 12 as the only counts allowed.
            ASSERT_TRUE(n == 0 || std::find(chunkEnds.begin(), chunkEnds.end(), n) != chunkEnds.end())
                << "cut at " << length << " gave " << n << " messages, not a whole number of chunks";
            ASSERT_GE(n, lastCount) << "a longer piece gave fewer messages";
            lastCount = n;
            expectSameMessages(read.messages, written, n);
        }
        // The longest cut lacks just the last byte of the file, so every message must come out
        // although the closing magic is broken.
        EXPECT_EQ(lastCount, written.size()) << "the data section alone holds every message";
        EXPECT_TRUE(readBack(dir.file("whole.mcap")).result.complete);
    }
}

// Flips one bit, so the byte is sure to change: 'y' becomes 'Y'. The text is taken by value and
// the caller's copy stays whole for the next case. `at` must lie inside the text.
std::string damaged(std::string text, size_t at) {
    text[at] = static_cast<char>(text[at] ^ 0x20);
    return text;
}

TEST(McapFile, DamageIsFoundByTheCrcThatCoversIt) {
    TempDir dir("rf-mcap-");
    // Uncompressed, so that the message and schema texts can be searched for in the raw file.
    writeSample(dir.file("whole.mcap"), mcap::Compression::None, 6, 3);
    const std::string whole = fileText(dir.file("whole.mcap"));
    const size_t firstMessage = whole.find("{\"i\":1,");
    const size_t schemaText = whole.find("{\"type\":\"object\"}");
    // The schema stands in the data section and again in the summary. The first and the last match
    // tell the two apart, and the ASSERT_LT below fails if there is only one copy or none.
    const size_t summarySchema = whole.rfind("{\"type\":\"object\"}");
    ASSERT_NE(firstMessage, std::string::npos);
    ASSERT_LT(schemaText, summarySchema);
    struct Case {
        const char *what;
        size_t at;
        const char *words;
    };
    const Case cases[] = {
        {"a message in a chunk", firstMessage + 2, "does not match its CRC"},
        {"the schema in the data section", schemaText + 3, "the data section does not match its CRC"},
        {"the schema in the summary", summarySchema + 3, "the summary does not match its CRC"},
        {"the closing magic", whole.size() - 2, "does not end in the format's magic"},
        {"the opening magic", 1, "no MCAP file"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        writeText(dir.file("damaged.mcap"), damaged(whole, c.at));
        try {
            readBack(dir.file("damaged.mcap"));
            ADD_FAILURE() << "read without complaint";
        } catch (const mcap::FormatError &e) {
            // The words matter as much as the throw: they show that the check covering the damaged
            // part is the one that fired.
            EXPECT_NE(std::string(e.what()).find(c.words), std::string::npos) << e.what();
        }
    }
}

// A length field far beyond any chunk is refused before anything is
// allocated for it.
TEST(McapFile, ARecordLongerThanTheBoundIsRefused) {
    TempDir dir("rf-mcap-");
    std::string text(reinterpret_cast<const char *>(mcap::kMagic), mcap::kMagicSize);
    text += '\x01';  // a Header ...
    // A record is an opcode byte, a 64-bit little-endian length and its content. These 8 bytes of
    // content are two empty strings, each a 32-bit length of 0. The explicit size of 8 keeps the
    // zero bytes, at which a plain literal would end.
    text += std::string("\x08\0\0\0\0\0\0\0", 8) + std::string(8, '\0');
    text += '\x06';  // ... then a Chunk of 2^40 bytes
    // The 1 is in byte 5 of the little-endian length, hence 2^(5*8) = 2^40.
    text += std::string("\0\0\0\0\0\x01\0\0", 8);
    writeText(dir.file("huge.mcap"), text + std::string(64, '\0'));
    try {
        readBack(dir.file("huge.mcap"));
        ADD_FAILURE() << "read without complaint";
    } catch (const mcap::FormatError &e) {
        EXPECT_NE(std::string(e.what()).find("more than this reader takes"), std::string::npos) << e.what();
    }
}

}  // namespace

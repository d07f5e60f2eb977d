// A writer of MCAP files: schemas and channels in the data section as they
// are added, messages gathered into chunks (compressed where a library is
// built in) with a message index after each, and on finish() the data
// section's end, the summary (schemas, channels, statistics, chunk indexes),
// the summary offsets and the footer, with their CRCs.
//
// Everything goes to a stdio stream; a write that fails leaves the stream's
// error flag set, for the caller to check (as every writer of the program
// does). Each chunk is written, and the stream flushed, as soon as it
// closes, so that a process killed mid-recording leaves whole chunks behind.
#ifndef RANGEFINDER_MCAP_MCAPWRITER_H
#define RANGEFINDER_MCAP_MCAPWRITER_H

#include "Bytes.h"
#include "Compression.h"
#include "Crc32.h"

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace mcap {

struct WriterOptions {
    Compression compression = defaultCompression();
    // A chunk closes once its records reach this size, or its messages span
    // this much log time: what a killed recording loses at most.
    size_t chunkBytes = 512 * 1024;
    uint64_t chunkSpanNs = 1000000000ull;
    std::string profile;  // the Header's profile: none of the registered ones
    std::string library = "rangefinder";
};

class Writer {
public:
    // Writes the magic and the Header.
    Writer(FILE *out, const WriterOptions &options);
    Writer(const Writer &) = delete;
    Writer &operator=(const Writer &) = delete;

    // Ids count from 1 (0 means "no schema").
    uint16_t addSchema(const std::string &name, const std::string &encoding, const std::string &data);
    uint16_t addChannel(uint16_t schemaId, const std::string &topic, const std::string &messageEncoding,
                        const std::map<std::string, std::string> &metadata = {});
    // Times in nanoseconds. The message goes into the open chunk.
    void addMessage(uint16_t channelId, uint32_t sequence, uint64_t logTime, uint64_t publishTime, const void *data,
                    size_t size);
    // Writes the open chunk, if it holds a message, and flushes the stream.
    void closeChunk();
    // The same once the chunk has reached its size or span. Called between
    // messages that belong together (both messages of a scan), so that a
    // file cut short keeps both or neither.
    void closeChunkIfFull();
    // Closes the chunk and writes everything after the data; only the first
    // call acts, and nothing may be added after it.
    void finish();

    uint64_t messageCount() const { return messageCount_; }
    uint64_t chunkCount() const { return chunkIndexes_.size(); }

private:
    struct Channel {
        uint16_t schemaId;
        std::string topic;
        std::string messageEncoding;
        std::map<std::string, std::string> metadata;
    };
    struct Schema {
        std::string name;
        std::string encoding;
        std::string data;
    };

    void put(const void *data, size_t size);
    void put(const ByteBuilder &bytes) { put(bytes.data(), bytes.size()); }
    static void appendSchema(ByteBuilder &b, uint16_t id, const Schema &schema);
    static void appendChannel(ByteBuilder &b, uint16_t id, const Channel &channel);

    FILE *out_;
    WriterOptions options_;
    uint64_t offset_ = 0;  // bytes written so far
    Crc32 dataCrc_;        // of every byte before the DataEnd record
    bool finished_ = false;

    std::vector<Schema> schemas_;    // id i + 1
    std::vector<Channel> channels_;  // id i + 1

    // The open chunk: its Message records, and per channel each message's
    // log time and offset in them.
    ByteBuilder chunkRecords_;
    std::map<uint16_t, std::vector<std::pair<uint64_t, uint64_t>>> chunkMessages_;
    uint64_t chunkStart_ = 0, chunkEnd_ = 0;
    std::vector<uint8_t> compressed_;

    // For the summary.
    std::vector<ByteBuilder> chunkIndexes_;  // one ChunkIndex record each
    std::map<uint16_t, uint64_t> channelMessageCounts_;
    uint64_t messageCount_ = 0;
    uint64_t messageStart_ = 0, messageEnd_ = 0;
};

}  // namespace mcap

#endif

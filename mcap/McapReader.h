// A reader of MCAP files from the start to the end: every schema, channel
// and message in the order written, chunks decompressed and checked against
// their CRCs, the data section's and the summary's CRCs checked where the
// file gives them. A file that ends early (its writer was killed, the disk
// filled) is read up to its last whole record; the result says so.
#ifndef RANGEFINDER_MCAP_MCAPREADER_H
#define RANGEFINDER_MCAP_MCAPREADER_H

#include "Bytes.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

namespace mcap {

struct SchemaRecord {
    uint16_t id = 0;
    std::string name;
    std::string encoding;
    std::string data;
};

struct ChannelRecord {
    uint16_t id = 0;
    uint16_t schemaId = 0;
    std::string topic;
    std::string messageEncoding;
};

// Valid during the call that hands it over.
struct MessageRecord {
    uint16_t channelId = 0;
    uint32_t sequence = 0;
    uint64_t logTime = 0;
    uint64_t publishTime = 0;
    const uint8_t *data = nullptr;
    size_t size = 0;
};

struct ReadHandlers {
    std::function<void(const SchemaRecord &)> schema;
    std::function<void(const ChannelRecord &)> channel;
    std::function<void(const MessageRecord &)> message;
};

struct ReadResult {
    bool complete = false;  // the file ends in its footer and magic
    uint64_t chunks = 0;    // whole chunks read
    uint64_t messages = 0;  // messages handed over
    uint64_t bytesRead = 0; // up to the end of the last whole record
};

// Records larger than this are refused rather than read into memory: a
// chunk of this program's is a few hundred kilobytes.
constexpr uint64_t kMaxRecordBytes = 256ull << 20;

// FormatError (saying what and where) when the file is no MCAP file, a
// record breaks the format, or a CRC does not match; std::system_error
// when the file cannot be read. Messages of a chunk are handed over only
// once the whole chunk has been read and checked.
ReadResult readFile(const std::string &path, const ReadHandlers &handlers);
// The same from a stream open for reading at the file's first byte; the
// caller closes it.
ReadResult readStream(FILE *in, const ReadHandlers &handlers);

}  // namespace mcap

#endif

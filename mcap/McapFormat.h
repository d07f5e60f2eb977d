// The MCAP format's constants, named once: the magic bytes, the record
// opcodes, the encodings and compressions this project uses, and the sizes
// of the fixed parts of records.
#ifndef RANGEFINDER_MCAP_MCAPFORMAT_H
#define RANGEFINDER_MCAP_MCAPFORMAT_H

#include <cstddef>
#include <cstdint>

namespace mcap {

// Begins and ends every file; the fifth byte is the major version ('0').
constexpr uint8_t kMagic[] = {0x89, 'M', 'C', 'A', 'P', '0', '\r', '\n'};
constexpr size_t kMagicSize = sizeof kMagic;

enum class Opcode : uint8_t {
    Header = 0x01,
    Footer = 0x02,
    Schema = 0x03,
    Channel = 0x04,
    Message = 0x05,
    Chunk = 0x06,
    MessageIndex = 0x07,
    ChunkIndex = 0x08,
    Attachment = 0x09,
    AttachmentIndex = 0x0A,
    Statistics = 0x0B,
    Metadata = 0x0C,
    MetadataIndex = 0x0D,
    SummaryOffset = 0x0E,
    DataEnd = 0x0F,
};

// Every record: its opcode (1 byte), then the length of its content (uint64,
// little-endian, as every integer of the format), then the content.
constexpr size_t kRecordPrefixSize = 1 + 8;
// A Message's fields before its data: channel id, sequence, log and publish time.
constexpr size_t kMessageFieldsSize = 2 + 4 + 8 + 8;
// A Footer's content: summary start, summary offset start, summary CRC.
constexpr size_t kFooterContentSize = 8 + 8 + 4;
// The file's tail: the Footer record and the closing magic.
constexpr size_t kTailSize = kRecordPrefixSize + kFooterContentSize + kMagicSize;

// The names the format gives these encodings and compressions.
constexpr char kSchemaEncodingJson[] = "jsonschema";
constexpr char kMessageEncodingJson[] = "json";
constexpr char kCompressionNone[] = "";
constexpr char kCompressionZstd[] = "zstd";
constexpr char kCompressionLz4[] = "lz4";

}  // namespace mcap

#endif

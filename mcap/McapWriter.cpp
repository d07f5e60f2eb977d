/*
 * Builds records in memory and sends them through put(), the one place that writes, advances the
 * file offset and feeds the data CRC. Schemas and channels go out when added, while messages only
 * gather in chunkRecords_, with their times and offsets in chunkMessages_. closeChunk() turns both
 * into a Chunk and its Message Indexes, and keeps a ChunkIndex for later. finish() closes the last
 * chunk, ends the data section and writes the summary from what was kept. addMessage() closes no
 * chunk itself, so the caller has to call closeChunkIfFull() between messages, and finish() at the
 * end.
 */
#include "McapWriter.h"

#include "McapFormat.h"

#include <algorithm>
#include <map>
#include <stdexcept>

namespace mcap {

namespace {

// The log time span of a chunk or of the file, grown by one message.
void widen(uint64_t &start, uint64_t &end, bool empty, uint64_t time) {
    // The old bounds mean nothing for a first message: starting from 0 and 0, a time of 5000 would
    // leave the start at 0.
    if (empty) {
        start = end = time;
        return;
    }
    start = std::min(start, time);
    end = std::max(end, time);
}

// A map from channel ids to 64-bit numbers (offsets, counts), as the
// format writes one: its length in bytes, then each pair.
void channelMap(ByteBuilder &b, const std::map<uint16_t, uint64_t> &map) {
    // The length is filled in once the pairs are written. A pair takes 2 + 8 bytes, so two
    // channels give 20.
    const size_t length = b.beginLength32();
    for (const auto &[channel, value] : map) {
        b.u16(channel);
        b.u64(value);
    }
    b.endLength32(length);
}

}  // namespace

Writer::Writer(FILE *out, const WriterOptions &options) : out_(out), options_(options) {
    // Checked before the first byte goes out, so a refused compression leaves the stream
    // untouched.
    if (!compressionBuiltIn(options_.compression))
        throw std::invalid_argument(std::string("compression '") + compressionName(options_.compression) +
                                    "' is not built in");
    // offset_ counts from here, so the stream must stand at the start of the file for the offsets
    // stored later to hold.
    put(kMagic, kMagicSize);
    ByteBuilder header;
    const size_t start = header.beginRecord(Opcode::Header);
    header.prefixed(options_.profile);
    header.prefixed(options_.library);
    header.endRecord(start);
    put(header);
}

void Writer::put(const void *data, size_t size) {
    if (size == 0) return;
    fwrite(data, 1, size, out_);
    // Stops at finished_, which finish() sets just before it writes DataEnd.
    if (!finished_) dataCrc_.update(data, size);
    offset_ += size;
}

// Used for the data section and again for the summary, so that both copies of a schema are the
// same.
void Writer::appendSchema(ByteBuilder &b, uint16_t id, const Schema &schema) {
    const size_t start = b.beginRecord(Opcode::Schema);
    b.u16(id);
    b.prefixed(schema.name);
    b.prefixed(schema.encoding);
    b.prefixed(schema.data);
    b.endRecord(start);
}

void Writer::appendChannel(ByteBuilder &b, uint16_t id, const Channel &channel) {
    const size_t start = b.beginRecord(Opcode::Channel);
    b.u16(id);
    b.u16(channel.schemaId);
    b.prefixed(channel.topic);
    b.prefixed(channel.messageEncoding);
    const size_t map = b.beginLength32();
    for (const auto &[key, value] : channel.metadata) {
        b.prefixed(key);
        b.prefixed(value);
    }
    b.endLength32(map);
    b.endRecord(start);
}

// Outside the chunks, right away: a reader of a file cut short meets them
// before any message, whichever chunks survive.
uint16_t Writer::addSchema(const std::string &name, const std::string &encoding, const std::string &data) {
    // Ids are 16 bits wide: after 65,535 schemas the next id would wrap to 0, which stands for no
    // schema.
    if (finished_ || schemas_.size() >= 0xFFFF) throw std::logic_error("no schema can be added");
    schemas_.push_back({name, encoding, data});
    const auto id = static_cast<uint16_t>(schemas_.size());
    ByteBuilder record;
    appendSchema(record, id, schemas_.back());
    put(record);
    return id;
}

uint16_t Writer::addChannel(uint16_t schemaId, const std::string &topic, const std::string &messageEncoding,
                            const std::map<std::string, std::string> &metadata) {
    // A schema must be added before the channels that name it; schemaId 0 passes, for a channel
    // without one.
    if (finished_ || channels_.size() >= 0xFFFF || schemaId > schemas_.size())
        throw std::logic_error("no such channel can be added");
    channels_.push_back({schemaId, topic, messageEncoding, metadata});
    const auto id = static_cast<uint16_t>(channels_.size());
    ByteBuilder record;
    appendChannel(record, id, channels_.back());
    put(record);
    return id;
}

void Writer::addMessage(uint16_t channelId, uint32_t sequence, uint64_t logTime, uint64_t publishTime,
                        const void *data, size_t size) {
    if (finished_ || channelId == 0 || channelId > channels_.size())
        throw std::logic_error("a message for no channel of the file");
    // Must be read before chunkMessages_ gets its entry below, or the chunk would never look
    // empty.
    const bool chunkEmpty = chunkMessages_.empty();
    widen(chunkStart_, chunkEnd_, chunkEmpty, logTime);
    widen(messageStart_, messageEnd_, messageCount_ == 0, logTime);
    // The offset is that of the record's opcode within the uncompressed records, so it is taken
    // before beginRecord(). After a first message with 100 bytes of data, 9 + 22 + 100 bytes long,
    // the second is at 131.
    chunkMessages_[channelId].emplace_back(logTime, chunkRecords_.size());
    const size_t start = chunkRecords_.beginRecord(Opcode::Message);
    chunkRecords_.u16(channelId);
    chunkRecords_.u32(sequence);
    chunkRecords_.u64(logTime);
    chunkRecords_.u64(publishTime);
    chunkRecords_.raw(data, size);
    chunkRecords_.endRecord(start);
    ++messageCount_;
    ++channelMessageCounts_[channelId];
}

void Writer::closeChunkIfFull() {
    // The difference cannot wrap, as widen() keeps the end at or after the start. Just after a
    // chunk closes, the old span is still there and may pass the test again; closeChunk() then
    // finds no messages and returns.
    if (chunkRecords_.size() >= options_.chunkBytes || chunkEnd_ - chunkStart_ >= options_.chunkSpanNs) closeChunk();
}

void Writer::closeChunk() {
    if (chunkMessages_.empty()) return;
    const uint8_t *records = chunkRecords_.data();
    size_t recordsSize = chunkRecords_.size();
    Compression used = options_.compression;
    // When compress() declines, the records go out as they are and the chunk names no compression,
    // whatever the options ask for.
    if (compress(used, records, recordsSize, compressed_)) {
        records = compressed_.data();
        recordsSize = compressed_.size();
    } else {
        used = Compression::None;
    }

    // The records follow their fields straight from where they are, not
    // copied into the record first.
    const uint64_t chunkOffset = offset_;
    ByteBuilder fields;
    fields.u64(chunkStart_);
    fields.u64(chunkEnd_);
    // Size and CRC describe the uncompressed records, since a reader checks them after
    // decompressing.
    fields.u64(chunkRecords_.size());
    fields.u32(Crc32::of(chunkRecords_.data(), chunkRecords_.size()));
    fields.prefixed(compressionName(used));
    fields.u64(recordsSize);
    ByteBuilder prefix;
    prefix.u8(static_cast<uint8_t>(Opcode::Chunk));
    prefix.u64(fields.size() + recordsSize);
    put(prefix);
    put(fields);
    put(records, recordsSize);
    // Includes the 9-byte prefix, because chunkOffset was taken before it.
    const uint64_t chunkLength = offset_ - chunkOffset;

    // One Message Index a channel, right after the chunk.
    const uint64_t indexesOffset = offset_;
    std::map<uint16_t, uint64_t> indexOffsets;
    ByteBuilder indexes;
    for (const auto &[channel, entries] : chunkMessages_) {
        // A position in the file: where the indexes begin plus what is already built. If they
        // begin at 5000 and the first channel has two entries, its record takes 9 + 2 + 4 + 32
        // bytes and the next is at 5047.
        indexOffsets[channel] = indexesOffset + indexes.size();
        const size_t at = indexes.beginRecord(Opcode::MessageIndex);
        indexes.u16(channel);
        const size_t array = indexes.beginLength32();
        for (const auto &[time, offset] : entries) {
            indexes.u64(time);
            indexes.u64(offset);
        }
        indexes.endLength32(array);
        indexes.endRecord(at);
    }
    // Nothing may be written between taking indexesOffset and this, or the offsets collected above
    // would be off.
    put(indexes);

    ByteBuilder index;
    const size_t at = index.beginRecord(Opcode::ChunkIndex);
    index.u64(chunkStart_);
    index.u64(chunkEnd_);
    index.u64(chunkOffset);
    index.u64(chunkLength);
    channelMap(index, indexOffsets);
    index.u64(indexes.size());
    index.prefixed(compressionName(used));
    index.u64(recordsSize);
    index.u64(chunkRecords_.size());
    index.endRecord(at);
    // Kept for finish() to write; chunkCount() counts these as well.
    chunkIndexes_.push_back(std::move(index));

    // Only now, because `records` may point into chunkRecords_ and the index needed its size. The
    // time span needs no reset: the next message finds chunkMessages_ empty and sets it anew.
    chunkRecords_.clear();
    chunkMessages_.clear();
    fflush(out_);
}

void Writer::finish() {
    if (finished_) return;
    // Has to run while finished_ is false, so that the last chunk still enters the data CRC.
    closeChunk();
    ByteBuilder dataEnd;
    const size_t start = dataEnd.beginRecord(Opcode::DataEnd);
    dataEnd.u32(dataCrc_.value());
    dataEnd.endRecord(start);
    // Set before DataEnd is written, which keeps that record out of the data CRC.
    finished_ = true;
    put(dataEnd);

    // The summary: each kind of record a group, each group found through
    // its Summary Offset.
    const uint64_t summaryStart = offset_;
    ByteBuilder summary;
    struct Group {
        Opcode opcode;
        uint64_t start, length;
    };
    std::vector<Group> groups;
    auto group = [&](Opcode opcode, size_t from) {
        // An empty group gets no Summary Offset. With the summary at 9000, a group starting 120
        // bytes into it is recorded at 9120.
        if (summary.size() > from) groups.push_back({opcode, summaryStart + from, summary.size() - from});
    };
    size_t from = summary.size();
    for (size_t i = 0; i < schemas_.size(); ++i) appendSchema(summary, static_cast<uint16_t>(i + 1), schemas_[i]);
    group(Opcode::Schema, from);
    from = summary.size();
    for (size_t i = 0; i < channels_.size(); ++i) appendChannel(summary, static_cast<uint16_t>(i + 1), channels_[i]);
    group(Opcode::Channel, from);
    from = summary.size();
    const size_t stats = summary.beginRecord(Opcode::Statistics);
    summary.u64(messageCount_);
    summary.u16(static_cast<uint16_t>(schemas_.size()));
    summary.u32(static_cast<uint32_t>(channels_.size()));
    summary.u32(0);  // attachments
    summary.u32(0);  // metadata
    summary.u32(static_cast<uint32_t>(chunkIndexes_.size()));
    // Both times are 0 in a file without messages.
    summary.u64(messageStart_);
    summary.u64(messageEnd_);
    channelMap(summary, channelMessageCounts_);
    summary.endRecord(stats);
    group(Opcode::Statistics, from);
    from = summary.size();
    for (const ByteBuilder &index : chunkIndexes_) summary.raw(index.data(), index.size());
    group(Opcode::ChunkIndex, from);

    // Fixed before the loop below makes the summary longer.
    const uint64_t summaryOffsetStart = summaryStart + summary.size();
    for (const Group &g : groups) {
        const size_t at = summary.beginRecord(Opcode::SummaryOffset);
        summary.u8(static_cast<uint8_t>(g.opcode));
        summary.u64(g.start);
        summary.u64(g.length);
        summary.endRecord(at);
    }
    // The summary CRC covers the summary, the offsets and the footer up to
    // the CRC itself.
    summary.u8(static_cast<uint8_t>(Opcode::Footer));
    // The prefix is written by hand with its final length, because the CRC covers it and is
    // computed before the record is complete.
    summary.u64(kFooterContentSize);
    summary.u64(summaryStart);
    summary.u64(summaryOffsetStart);
    // Computed over the buffer before the CRC's own four bytes are appended; the magic comes after
    // and is not covered.
    summary.u32(Crc32::of(summary.data(), summary.size()));
    summary.raw(kMagic, kMagicSize);
    put(summary);
    fflush(out_);
}

}  // namespace mcap

/*
 * Takes an MCAP stream apart in one forward pass, without seeking. nextRecord() loads a record
 * into content_; run() adds it to the data CRC and passes it to handle(), which parses what the
 * handlers need. A chunk goes through readChunk(), which unpacks it into chunk_ and sends each
 * inner record back to handle(). At DataEnd, readSummaryAndFooter() takes over with the same
 * buffers and position. Input that stops early ends the pass with `complete` still false, while
 * input that contradicts the format throws.
 */
#include "McapReader.h"

#include "Compression.h"
#include "Crc32.h"
#include "McapFormat.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <system_error>
#include <vector>

namespace mcap {

namespace {

// The deleter for readFile()'s unique_ptr, which skips it for a null pointer, so a failed fopen
// never reaches fclose.
struct CloseFile {
    void operator()(FILE *file) const { fclose(file); }
};

std::string at(uint64_t offset) { return " at byte " + std::to_string(offset); }

// The most that content_ grows ahead of the bytes actually read: 1,048,576.
constexpr size_t kReadPieceBytes = 1 << 20;

// A record or chunk of `size` bytes is read into memory only up to the
// reader's bound.
void requireWithinBound(const char *what, uint64_t size, uint64_t where) {
    // The bound itself still passes: 268,435,456 bytes are taken, one more throws.
    if (size > kMaxRecordBytes)
        throw FormatError(std::string(what) + " of " + std::to_string(size) + " bytes" + at(where) +
                          ", more than this reader takes");
}

class FileReader {
public:
    // Both arguments are only referred to, so they must outlive the reader.
    FileReader(FILE *in, const ReadHandlers &handlers) : file_(in), handlers_(handlers) {}

    ReadResult run() {
        uint8_t magic[kMagicSize];
        // A file shorter than the magic throws too, instead of counting as one cut short.
        if (!readExactly(magic, kMagicSize) || std::memcmp(magic, kMagic, kMagicSize) != 0)
            throw FormatError("no MCAP file: it does not begin with the format's magic bytes");
        // The data section's CRC starts at the file's first byte, so the magic belongs to it.
        dataCrc_.update(magic, kMagicSize);
        result_.bytesRead = offset_;
        bool first = true;
        Opcode op;
        while (nextRecord(op)) {
            if (first && op != Opcode::Header) throw FormatError("no MCAP file: its first record is no Header");
            first = false;
            if (op == Opcode::DataEnd) {
                // Leaves before addRecordTo(), because the data CRC stops just ahead of the
                // DataEnd record.
                readSummaryAndFooter();
                return result_;
            }
            addRecordTo(dataCrc_, content_.size());
            handle(op, content_.data(), content_.size(), recordStart_, false);
            result_.bytesRead = offset_;
        }
        return result_;
    }

private:
    bool readExactly(void *into, size_t size) {
        const size_t n = fread(into, 1, size, file_);
        // Counts the bytes of a short read as well, so offset_ can lie inside a cut record;
        // result_.bytesRead is kept apart for that reason.
        offset_ += n;
        if (n == size) return true;
        // A short count means either an error or the end of the file; only the stream's error flag
        // tells them apart.
        if (ferror(file_)) throw std::system_error(errno, std::generic_category(), "cannot read the file");
        return false;
    }

    // The record last read into the CRC: its prefix and the first
    // `contentBytes` of its content.
    void addRecordTo(Crc32 &crc, size_t contentBytes) const {
        crc.update(prefix_, kRecordPrefixSize);
        crc.update(content_.data(), contentBytes);
    }

    // The next whole record into prefix_ and content_; false at the end of
    // the file or where the last record is cut.
    bool nextRecord(Opcode &op) {
        // Taken before the prefix is read, so that error texts name the record's first byte.
        recordStart_ = offset_;
        if (!readExactly(prefix_, kRecordPrefixSize)) return false;
        op = static_cast<Opcode>(prefix_[0]);
        ByteCursor length(prefix_ + 1, 8, "a record prefix");
        const uint64_t size = length.u64();
        requireWithinBound("a record", size, recordStart_);
        // Read a piece at a time: a cut file's last record claims more than
        // the file holds, and takes no more memory than what is there.
        content_.clear();
        // For a size of 2,500,000 the pieces are 1,048,576, 1,048,576 and 402,848 bytes. A size of
        // 0 skips the loop and gives a whole record with empty content.
        while (content_.size() < size) {
            const size_t piece = static_cast<size_t>(std::min<uint64_t>(size - content_.size(), kReadPieceBytes));
            const size_t at = content_.size();
            content_.resize(at + piece);
            if (!readExactly(content_.data() + at, piece)) return false;
        }
        return true;
    }

    // Serves top-level records and those inside a chunk. For the latter `where` is the offset of
    // the chunk, since a compressed record has no position of its own in the file.
    void handle(Opcode op, const uint8_t *data, size_t size, uint64_t where, bool inChunk) {
        ByteCursor c(data, size, "a record" + at(where));
        switch (op) {
            case Opcode::Schema: {
                SchemaRecord schema;
                schema.id = c.u16();
                schema.name = c.prefixed();
                schema.encoding = c.prefixed();
                schema.data = c.prefixed();
                if (handlers_.schema) handlers_.schema(schema);
                break;
            }
            case Opcode::Channel: {
                ChannelRecord channel;
                channel.id = c.u16();
                channel.schemaId = c.u16();
                channel.topic = c.prefixed();
                channel.messageEncoding = c.prefixed();
                c.take(c.u32());  // metadata
                if (handlers_.channel) handlers_.channel(channel);
                break;
            }
            case Opcode::Message: {
                MessageRecord message;
                message.channelId = c.u16();
                message.sequence = c.u32();
                message.logTime = c.u64();
                message.publishTime = c.u64();
                // The data has no length field: it is whatever follows the fixed fields. Content
                // of 122 bytes, less 2 + 4 + 8 + 8, leaves 100.
                message.size = c.left();
                message.data = c.take(message.size);
                if (handlers_.message) handlers_.message(message);
                // Counts whether or not a message handler is set.
                ++result_.messages;
                break;
            }
            case Opcode::Chunk:
                // A nested chunk would refill chunk_ while the loop in readChunk() is still
                // walking it.
                if (inChunk) throw FormatError("a chunk inside a chunk" + at(where));
                readChunk(c, where);
                break;
            default: break;  // indexes, attachments, metadata: not needed to read every message
        }
    }

    // The size bound, the decompression and the CRC all come before the first inner record is
    // handled, so a chunk failing any of them hands nothing over.
    void readChunk(ByteCursor &c, uint64_t where) {
        c.u64();  // start and end time
        c.u64();
        const uint64_t uncompressedSize = c.u64();
        const uint32_t crc = c.u32();
        const std::string compression = c.prefixed();
        const uint64_t recordsSize = c.u64();
        const uint8_t *records = c.take(recordsSize);
        // nextRecord() has bounded only the compressed size; a small record can still claim a huge
        // uncompressed one, so this must precede decompress().
        requireWithinBound("a chunk", uncompressedSize, where);
        try {
            decompress(compression, records, static_cast<size_t>(recordsSize), uncompressedSize, chunk_);
        } catch (const FormatError &e) {
            // Thrown anew to add the chunk's offset to the message.
            throw FormatError(e.what() + at(where));
        }
        // A stored CRC of 0 means none was given. It covers the uncompressed records, hence the
        // check after decompression.
        if (crc != 0 && Crc32::of(chunk_.data(), chunk_.size()) != crc)
            throw FormatError("the chunk" + at(where) + " does not match its CRC: the file is damaged");
        // chunk_ stays as it is while its messages are handed over: a chunk
        // holds no chunk.
        ByteCursor r(chunk_.data(), chunk_.size(), "the chunk" + at(where));
        while (r.left() > 0) {
            const auto op = static_cast<Opcode>(r.u8());
            const uint64_t size = r.u64();
            const uint8_t *content = r.take(size);
            handle(op, content, static_cast<size_t>(size), where, true);
        }
        ++result_.chunks;
    }

    // Past the data section: its CRC, then the summary and its offsets
    // (not needed to read the file through; only their CRC is checked),
    // then the footer and the closing magic.
    void readSummaryAndFooter() {
        // content_ still holds the DataEnd record here; the next nextRecord() overwrites it.
        ByteCursor dataEnd(content_.data(), content_.size(), "the data end" + at(recordStart_));
        const uint32_t expected = dataEnd.u32();
        if (expected != 0 && expected != dataCrc_.value())
            throw FormatError("the data section does not match its CRC: the file is damaged");
        result_.bytesRead = offset_;
        Crc32 summaryCrc;
        const uint64_t summaryStart = offset_;
        Opcode op;
        // If the records run out before a footer, the loop just ends and `complete` stays false.
        while (nextRecord(op)) {
            if (op != Opcode::Footer) {
                addRecordTo(summaryCrc, content_.size());
                result_.bytesRead = offset_;
                continue;
            }
            ByteCursor footer(content_.data(), content_.size(), "the footer" + at(recordStart_));
            const uint64_t start = footer.u64();
            footer.u64();
            const uint32_t crc = footer.u32();
            // Without a summary, the CRC covers the footer alone.
            if (start == 0) summaryCrc.reset();
            // Leaves out the CRC field itself: of a 20-byte footer content, 16 bytes count, plus
            // the 9 of the prefix.
            addRecordTo(summaryCrc, content_.size() - 4);
            // A summary has to begin right after DataEnd, which is where summaryCrc began
            // counting.
            if (start != 0 && start != summaryStart)
                throw FormatError("the footer places the summary" + at(start) + ", not where it is");
            if (crc != 0 && crc != summaryCrc.value())
                throw FormatError("the summary does not match its CRC: the file is damaged");
            uint8_t magic[kMagicSize];
            // A file cut inside the closing magic is merely incomplete; eight bytes that differ
            // from it throw.
            if (!readExactly(magic, kMagicSize)) return;
            if (std::memcmp(magic, kMagic, kMagicSize) != 0)
                throw FormatError("the file does not end in the format's magic bytes");
            result_.bytesRead = offset_;
            result_.complete = true;
            return;
        }
    }

    FILE *file_;
    const ReadHandlers &handlers_;
    ReadResult result_;
    uint64_t offset_ = 0;
    uint64_t recordStart_ = 0;
    uint8_t prefix_[kRecordPrefixSize];
    std::vector<uint8_t> content_;
    // Separate from content_, which holds the compressed records that chunk_ is filled from.
    std::vector<uint8_t> chunk_;
    Crc32 dataCrc_;
};

}  // namespace

ReadResult readFile(const std::string &path, const ReadHandlers &handlers) {
    // Binary mode keeps the magic's "\r\n" and all else untranslated. The unique_ptr closes the
    // file also when a handler or a check throws.
    std::unique_ptr<FILE, CloseFile> file(fopen(path.c_str(), "rb"));
    if (!file) throw std::system_error(errno, std::generic_category(), "cannot read " + path);
    return readStream(file.get(), handlers);
}

// A new FileReader for each call, since its offsets, CRC and counts serve a single run.
ReadResult readStream(FILE *in, const ReadHandlers &handlers) { return FileReader(in, handlers).run(); }

}  // namespace mcap

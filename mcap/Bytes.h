// The MCAP format's field encodings, both ways: little-endian integers,
// strings and byte arrays after a uint32 length, records after their opcode
// and uint64 length. Built into a byte buffer, read through a bounded cursor.
#ifndef RANGEFINDER_MCAP_BYTES_H
#define RANGEFINDER_MCAP_BYTES_H

#include "McapFormat.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace mcap {

// A file or a record that breaks the format; the message says where.
struct FormatError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class ByteBuilder {
public:
    void u8(uint8_t v) { bytes_.push_back(v); }
    void u16(uint16_t v) { little(v, 2); }
    void u32(uint32_t v) { little(v, 4); }
    void u64(uint64_t v) { little(v, 8); }
    void raw(const void *data, size_t size) {
        const auto *p = static_cast<const uint8_t *>(data);
        bytes_.insert(bytes_.end(), p, p + size);
    }
    // A string or byte array: its length as uint32, then its bytes.
    void prefixed(std::string_view text) {
        u32(static_cast<uint32_t>(text.size()));
        raw(text.data(), text.size());
    }

    // Starts a record; its length is filled in by endRecord(start).
    size_t beginRecord(Opcode op) {
        const size_t start = bytes_.size();
        u8(static_cast<uint8_t>(op));
        u64(0);
        return start;
    }
    void endRecord(size_t start) { patch64(start + 1, bytes_.size() - start - kRecordPrefixSize); }
    // A uint32 byte length to be filled in once what it measures is written.
    size_t beginLength32() {
        const size_t at = bytes_.size();
        u32(0);
        return at;
    }
    void endLength32(size_t at) {
        const uint64_t n = bytes_.size() - at - 4;
        for (int i = 0; i < 4; ++i) bytes_[at + i] = static_cast<uint8_t>(n >> (8 * i));
    }

    const uint8_t *data() const { return bytes_.data(); }
    size_t size() const { return bytes_.size(); }
    void clear() { bytes_.clear(); }
    void reserve(size_t n) { bytes_.reserve(n); }

private:
    void little(uint64_t v, int n) {
        for (int i = 0; i < n; ++i) bytes_.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    void patch64(size_t at, uint64_t v) {
        for (int i = 0; i < 8; ++i) bytes_[at + i] = static_cast<uint8_t>(v >> (8 * i));
    }

    std::vector<uint8_t> bytes_;
};

// Reads fields from a record's content; FormatError naming `what` when a
// field runs past the end.
class ByteCursor {
public:
    ByteCursor(const uint8_t *data, size_t size, std::string what) : p_(data), left_(size), what_(std::move(what)) {}

    uint8_t u8() { return static_cast<uint8_t>(little(1)); }
    uint16_t u16() { return static_cast<uint16_t>(little(2)); }
    uint32_t u32() { return static_cast<uint32_t>(little(4)); }
    uint64_t u64() { return little(8); }
    const uint8_t *take(uint64_t n) {
        need(n);
        const uint8_t *at = p_;
        p_ += n;
        left_ -= static_cast<size_t>(n);
        return at;
    }
    std::string prefixed() {
        const uint32_t n = u32();
        const uint8_t *at = take(n);
        return std::string(reinterpret_cast<const char *>(at), n);
    }
    size_t left() const { return left_; }

private:
    void need(uint64_t n) const {
        if (n > left_) throw FormatError(what_ + " is shorter than its fields");
    }
    uint64_t little(int n) {
        const uint8_t *at = take(static_cast<uint64_t>(n));
        uint64_t v = 0;
        for (int i = 0; i < n; ++i) v |= static_cast<uint64_t>(at[i]) << (8 * i);
        return v;
    }

    const uint8_t *p_;
    size_t left_;
    std::string what_;
};

}  // namespace mcap

#endif

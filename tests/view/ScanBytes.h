// Reading the view's scan message byte by byte, as the page does,
// independently of the encoder.
#ifndef RANGEFINDER_TESTS_VIEW_SCANBYTES_H
#define RANGEFINDER_TESTS_VIEW_SCANBYTES_H

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace viewtest {

inline uint64_t readLe(const std::string &bytes, size_t offset, size_t width) {
    uint64_t value = 0;
    for (size_t i = 0; i < width; ++i)
        value |= static_cast<uint64_t>(static_cast<unsigned char>(bytes.at(offset + i))) << (8 * i);
    return value;
}

inline double readDouble(const std::string &bytes, size_t offset) {
    const uint64_t bits = readLe(bytes, offset, 8);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// The values after the 64-byte header, each of the width the header gives.
inline std::vector<int> valuesOf(const std::string &bytes) {
    const size_t width = readLe(bytes, 1, 1), count = readLe(bytes, 8, 4);
    std::vector<int> values;
    for (size_t i = 0; i < count; ++i) values.push_back(static_cast<int>(readLe(bytes, 64 + i * width, width)));
    return values;
}

inline uint64_t sequenceOf(const std::string &bytes) { return static_cast<uint64_t>(readDouble(bytes, 24)); }
inline uint32_t lostOf(const std::string &bytes) { return static_cast<uint32_t>(readLe(bytes, 12, 4)); }
inline uint32_t droppedOf(const std::string &bytes) { return static_cast<uint32_t>(readLe(bytes, 16, 4)); }

}  // namespace viewtest

#endif

// Takes a call's arguments from the front of a fuzz input; the rest is what
// the sensor sends. Bytes past the end read as 0.
#ifndef RANGEFINDER_FUZZ_FUZZINPUT_H
#define RANGEFINDER_FUZZ_FUZZINPUT_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzzing {

class FuzzInput {
public:
    FuzzInput(const uint8_t *data, size_t size) : data_(data), size_(size) {}

    unsigned byte() { return pos_ < size_ ? data_[pos_++] : 0u; }
    unsigned u16() {
        unsigned high = byte();
        return (high << 8) | byte();
    }
    std::string rest() const {
        return pos_ < size_ ? std::string(reinterpret_cast<const char *>(data_ + pos_), size_ - pos_) : std::string();
    }

private:
    const uint8_t *data_;
    size_t size_;
    size_t pos_ = 0;
};

}  // namespace fuzzing

#endif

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

// The arguments of a SCIP2 measurement, read in this order: the first step,
// how many steps follow it, the grouping and the interval; each within what
// the command line's fields carry and somewhat past it.
struct MeasureArgs {
    int first, last, group, interval;
};
inline MeasureArgs measureArgs(FuzzInput &in) {
    MeasureArgs args;
    args.first = static_cast<int>(in.u16() % 1100);
    args.last = args.first + static_cast<int>(in.u16() % 1100);
    args.group = static_cast<int>(in.byte() % 100);
    args.interval = static_cast<int>(in.byte() % 10);
    return args;
}

}  // namespace fuzzing

#endif

#include "scipCommand.h"

#include <cstdio>

namespace scip {

namespace {
// Widths up to this are written digit by digit; 10^9 still fits an int.
constexpr int kMaxDigits = 9;
constexpr int kPowerOfTen[kMaxDigits + 1] = {1,      10,      100,      1000,      10000,
                                             100000, 1000000, 10000000, 100000000, 1000000000};
}  // namespace

CommandLine &CommandLine::add(const char *text) {
    while (*text != '\0' && length_ + 1 < sizeof text_) text_[length_++] = *text++;
    text_[length_] = '\0';
    return *this;
}

CommandLine &CommandLine::add(int value, int width) {
    // Negative values, fields of no width or very wide ones, values wider
    // than their field, and fields that do not fit whole take snprintf's
    // own rules.
    if (value < 0 || width < 1 || width > kMaxDigits || value >= kPowerOfTen[width] ||
        length_ + static_cast<size_t>(width) + 1 > sizeof text_) {
        const int written = snprintf(text_ + length_, sizeof text_ - length_, "%0*d", width, value);
        if (written > 0) {
            const size_t room = sizeof text_ - length_ - 1;
            length_ += static_cast<size_t>(written) < room ? static_cast<size_t>(written) : room;
        }
        return *this;
    }
    // One short loop: the scan commands format a few fields each call.
    length_ += static_cast<size_t>(width);
    text_[length_] = '\0';
    char *digit = text_ + length_;
#pragma GCC unroll 1
    for (int k = 0; k < width; ++k) {
        *--digit = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    return *this;
}

}  // namespace scip

#include "scipCommandLine.h"

#include <cstdio>

namespace scip {

namespace {
// Widths up to this are written digit by digit; 10^9 still fits an int.
constexpr int kMaxDigits = 9;
}  // namespace

CommandLine &CommandLine::add(const char *text) {
    while (*text != '\0' && length_ + 1 < sizeof text_) text_[length_++] = *text++;
    text_[length_] = '\0';
    return *this;
}

CommandLine &CommandLine::add(int value, int width) {
    int limit = 1;
    for (int k = 0; k < width && k < kMaxDigits; ++k) limit *= 10;
    // Negative values, values wider than the field, and fields of no width
    // or very wide ones take snprintf's own rules.
    if (value < 0 || value >= limit || width < 1 || width > kMaxDigits) {
        const int written = snprintf(text_ + length_, sizeof text_ - length_, "%0*d", width, value);
        if (written > 0) {
            const size_t room = sizeof text_ - length_ - 1;
            length_ += static_cast<size_t>(written) < room ? static_cast<size_t>(written) : room;
        }
        return *this;
    }
    char digits[kMaxDigits];
    for (int k = width - 1; k >= 0; --k) {
        digits[k] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    for (int k = 0; k < width && length_ + 1 < sizeof text_; ++k) text_[length_++] = digits[k];
    text_[length_] = '\0';
    return *this;
}

}  // namespace scip

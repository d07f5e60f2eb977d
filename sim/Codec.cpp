#include "Codec.h"

namespace sim {

std::string encode(int value, int width) {
    std::string text(static_cast<size_t>(width > 0 ? width : 0), '0');
    unsigned bits = static_cast<unsigned>(value);
    for (size_t i = text.size(); i-- > 0;) {
        text[i] = static_cast<char>(0x30 + (bits & 0x3Fu));
        bits >>= 6;
    }
    return text;
}

char checkChar(const std::string &text) {
    unsigned sum = 0;
    for (char c : text) sum += static_cast<unsigned char>(c);
    return static_cast<char>((sum & 0x3Fu) + 0x30u);
}

std::string checkedLine(const std::string &text) { return text + checkChar(text) + '\n'; }

std::string statusLine2(const std::string &code) { return checkedLine(code); }

size_t dataLinesSize(size_t values, int width, bool check) {
    const size_t chars = values * static_cast<size_t>(width > 0 ? width : 0);
    const size_t lines = (chars + kDataLineChars - 1) / kDataLineChars;
    return chars + lines * (check ? 2 : 1);
}

void appendDataLines(std::string &out, const std::vector<int> &values, int width, bool check) {
    // Sized once, then written through a pointer: a scan is a few thousand
    // characters, and appending them one by one cost more than all else.
    const size_t start = out.size();
    out.resize(start + dataLinesSize(values.size(), width, check));
    char *at = &out[start];
    size_t inLine = 0;  // characters of the line being written
    unsigned sum = 0;   // of those characters, for the check character
    auto endLine = [&] {
        if (check) *at++ = static_cast<char>((sum & 0x3Fu) + 0x30u);
        *at++ = '\n';
        inLine = 0;
        sum = 0;
    };
    for (int v : values) {
        const unsigned bits = static_cast<unsigned>(v);
        for (int shift = 6 * (width - 1); shift >= 0; shift -= 6) {
            const unsigned c = 0x30u + ((bits >> shift) & 0x3Fu);
            *at++ = static_cast<char>(c);
            sum += c;
            if (++inLine == kDataLineChars) endLine();
        }
    }
    if (inLine > 0) endLine();
}

}  // namespace sim

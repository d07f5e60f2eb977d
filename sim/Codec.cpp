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

Lines dataLines(const std::vector<int> &values, int width, bool check) {
    std::string text;
    text.reserve(values.size() * static_cast<size_t>(width));
    for (int v : values) text += encode(v, width);
    Lines lines;
    for (size_t at = 0; at < text.size(); at += kDataLineChars) {
        std::string piece = text.substr(at, kDataLineChars);
        lines.push_back(check ? checkedLine(piece) : piece + '\n');
    }
    return lines;
}

}  // namespace sim

/*
 * Builds JSON text by appending to one string. Each member method writes the name through name(),
 * then its value, and returns the object so that calls can be chained. Names and text values are
 * escaped by jsonString(), while raw() appends its text as given.
 */
#include "JsonText.h"

#include <cmath>
#include <cstdio>

namespace json {

namespace {

// Length of the valid UTF-8 sequence at text[i], or 0.
size_t utf8Length(const std::string &text, size_t i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    // The size is tested before the loop, so a sequence cut off by the end of the text gives 0 and
    // is never read past it.
    if (length == 0 || i + length > text.size()) return 0;
    for (size_t k = 1; k < length; ++k)
        if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return 0;
    return length;
}

}  // namespace

std::string jsonString(const std::string &text) {
    std::string out = "\"";
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
            ++i;
        } else if (c < 0x20) {
            char escaped[8];
            snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
            ++i;
        } else if (size_t length = utf8Length(text, i)) {
            out.append(text, i, length);
            i += length;
        } else {
            out += "\\ufffd";
            ++i;
        }
    }
    return out + "\"";
}

void JsonObject::name(const std::string &name) {
    // body_ starts as "{", so a size above 1 means a member is already there.
    if (body_.size() > 1) body_ += ',';
    body_ += jsonString(name);
    body_ += ':';
}

JsonObject &JsonObject::text(const std::string &name, const std::string &value) {
    this->name(name);
    body_ += jsonString(value);
    return *this;
}

JsonObject &JsonObject::number(const std::string &name, double value) {
    this->name(name);
    // JSON has no literal for infinity or NaN.
    if (!std::isfinite(value)) {
        body_ += "null";
        return *this;
    }
    char buffer[32];
    // 17 significant digits bring a finite double back unchanged.
    snprintf(buffer, sizeof buffer, "%.17g", value);
    body_ += buffer;
    return *this;
}

JsonObject &JsonObject::flag(const std::string &name, bool value) {
    this->name(name);
    body_ += value ? "true" : "false";
    return *this;
}

JsonObject &JsonObject::raw(const std::string &name, const std::string &json) {
    this->name(name);
    body_ += json;
    return *this;
}

}  // namespace json

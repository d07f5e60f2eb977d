/*
 * Parses a request head out of the bytes gathered so far and looks up its fields. parseRequestHead
 * keeps nothing between calls, so a caller passes the whole buffer again after each read until the
 * status is no longer Incomplete. Names are stored in lower case and compared exactly, so the
 * lookups need lower-case names.
 */
#include "HttpRequest.h"

#include <algorithm>
#include <cctype>
#include <strings.h>

namespace view {

namespace {

std::string trimmed(const std::string &text) {
    const size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos) return "";
    const size_t end = text.find_last_not_of(" \t");
    return text.substr(begin, end - begin + 1);
}

bool isTokenChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || std::string("!#$%&'*+-.^_`|~").find(c) != std::string::npos;
}

}  // namespace

std::string asciiLower(std::string text) {
    for (char &c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

const std::string *HttpRequest::field(const std::string &lowerName) const {
    for (const auto &[name, value] : fields)
        if (name == lowerName) return &value;
    return nullptr;
}

// Goes through all fields of that name, where field() stops at the first.
bool HttpRequest::fieldHasToken(const std::string &lowerName, const std::string &token) const {
    for (const auto &[name, value] : fields) {
        if (name != lowerName) continue;
        for (const std::string &each : fieldTokens(value))
            if (strcasecmp(each.c_str(), token.c_str()) == 0) return true;
    }
    return false;
}

std::vector<std::string> fieldTokens(const std::string &value) {
    std::vector<std::string> tokens;
    size_t start = 0;
    for (;;) {
        const size_t comma = value.find(',', start);
        std::string token =
            trimmed(value.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        // Empty items are skipped: "a, ,b" gives two tokens.
        if (!token.empty()) tokens.push_back(std::move(token));
        if (comma == std::string::npos) return tokens;
        start = comma + 1;
    }
}

HeadStatus parseRequestHead(const std::string &bytes, HttpRequest &request, size_t &headLength) {
    const size_t end = bytes.find("\r\n\r\n");
    // The bound includes the blank line: an end at 8188 makes 8192 bytes and passes, 8189 is too
    // large. Without a blank line, 8191 bytes are still Incomplete.
    if (end == std::string::npos || end + 4 > kMaxRequestHead)
        return bytes.size() >= kMaxRequestHead ? HeadStatus::TooLarge : HeadStatus::Incomplete;
    headLength = end + 4;
    // Clears what an earlier request left, since fields are appended below.
    request = HttpRequest();

    size_t lineEnd = bytes.find("\r\n");
    const std::string line = bytes.substr(0, lineEnd);
    const size_t space1 = line.find(' ');
    const size_t space2 = space1 == std::string::npos ? std::string::npos : line.find(' ', space1 + 1);
    // Exactly two spaces are accepted, so a target with a space in it is malformed.
    if (space2 == std::string::npos || line.find(' ', space2 + 1) != std::string::npos) return HeadStatus::Malformed;
    request.method = line.substr(0, space1);
    request.target = line.substr(space1 + 1, space2 - space1 - 1);
    request.version = line.substr(space2 + 1);
    if (request.method.empty() || !std::all_of(request.method.begin(), request.method.end(), isTokenChar) ||
        request.target.empty() || request.version.rfind("HTTP/1.", 0) != 0)
        return HeadStatus::Malformed;

    // The last field line ends at end, which makes the next start end + 2 and stops the loop. With
    // no fields the request line itself ends there and the loop never runs.
    for (size_t start = lineEnd + 2; start < end + 2; start = lineEnd + 2) {
        lineEnd = bytes.find("\r\n", start);
        const std::string fieldLine = bytes.substr(start, lineEnd - start);
        const size_t colon = fieldLine.find(':');
        if (colon == 0 || colon == std::string::npos) return HeadStatus::Malformed;
        const std::string name = fieldLine.substr(0, colon);
        // Blanks are not token characters, so this also refuses a space before the colon and a
        // continuation line that starts with one.
        if (!std::all_of(name.begin(), name.end(), isTokenChar)) return HeadStatus::Malformed;
        request.fields.emplace_back(asciiLower(name), trimmed(fieldLine.substr(colon + 1)));
    }
    return HeadStatus::Complete;
}

}  // namespace view

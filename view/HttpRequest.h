// The head of an HTTP/1.1 request: its request line and header fields,
// read from the bytes a client sent so far, within a bounded size.
#ifndef RANGEFINDER_VIEW_HTTPREQUEST_H
#define RANGEFINDER_VIEW_HTTPREQUEST_H

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace view {

// A request head longer than this is refused; a browser's are under 2 KiB.
constexpr size_t kMaxRequestHead = 8192;

struct HttpRequest {
    std::string method, target, version;
    std::vector<std::pair<std::string, std::string>> fields;  // names in lower case

    // The field's value (the first of that name), or null.
    const std::string *field(const std::string &lowerName) const;
    // Whether the comma-separated field holds the token, in any case.
    bool fieldHasToken(const std::string &lowerName, const std::string &token) const;
};

enum class HeadStatus {
    Incomplete,  // no blank line yet, and still within the bound
    Complete,    // parsed; headLength is where the body (or frames) begin
    TooLarge,
    Malformed,
};

HeadStatus parseRequestHead(const std::string &bytes, HttpRequest &request, size_t &headLength);

// The text with ASCII letters in lower case (names in HTTP ignore case).
std::string asciiLower(std::string text);

// The comma-separated tokens of a field, trimmed, in order.
std::vector<std::string> fieldTokens(const std::string &value);

}  // namespace view

#endif

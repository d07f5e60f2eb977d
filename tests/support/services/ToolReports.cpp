/*
 * Finds a tool's closing line in its saved standard error and scans the numbers into a report.
 * Counters can be partly filled by a line that did not match to the end, so they mean something
 * only when found is true.
 */
#include "ToolReports.h"

#include "ProgramFiles.h"

#include <cstdio>

namespace localservices {

namespace {

// Tries `parse` on every line that starts with `mark`, first to last,
// until one reads whole.
template <class Parse>
bool anyLine(const std::string &text, const std::string &mark, Parse parse) {
    for (size_t line = text.find(mark); line != std::string::npos; line = text.find(mark, line + 1))
        if (parse(text.c_str() + line)) return true;
    return false;
}

}  // namespace

PublisherReport publisherReport(const std::string &errPath) {
    PublisherReport r;
    r.found = anyLine(readFile(errPath), "rangefinder: publish: ", [&r](const char *line) {
        char name[256];
        // Eight conversions are seven counters and the channel name, which must have at least one
        // character; 255 leaves room in name for the terminating null.
        return sscanf(line,
                      "rangefinder: publish: %ld scans to channel '%255[^']': %ld sent, %ld dropped (%ld from "
                      "the full queue, %ld unsent), %ld lost at the sensor, %ld reconnections",
                      &r.offered, name, &r.sent, &r.dropped, &r.queueFull, &r.unsent, &r.lost, &r.reconnections) == 8;
    });
    return r;
}

SubscriberReport subscriberReport(const std::string &errPath) {
    SubscriberReport r;
    r.found = anyLine(readFile(errPath), "rangefinder: subscribe: ", [&r](const char *line) {
        char name[256];
        // Again seven counters and the name; a line cut short converts fewer and is passed over.
        return sscanf(line,
                      "rangefinder: subscribe: %ld scans written from channel '%255[^']', %ld dropped because the "
                      "output fell behind, %ld lost upstream (gaps in the sequence), %ld dropped as older than the "
                      "allowed age, %ld dropped as out of order, %ld reconnections (%ld because no scan came)",
                      &r.written, name, &r.behind, &r.lostUpstream, &r.stale, &r.outOfOrder, &r.reconnections,
                      &r.silent) == 8;
    });
    return r;
}

// For "a\nbX\n" and "X", the match is at 3 and the newlines around it at 1 and 4, so substr(2, 2)
// gives "bX". Without a newline on either side, the file's start or end bounds the line.
std::string lastLineWith(const std::string &path, const std::string &text) {
    const std::string all = readFile(path);
    const size_t at = all.rfind(text);
    if (at == std::string::npos) return "";
    const size_t start = all.rfind('\n', at);
    const size_t end = all.find('\n', at);
    return all.substr(start == std::string::npos ? 0 : start + 1,
                      (end == std::string::npos ? all.size() : end) - (start == std::string::npos ? 0 : start + 1));
}

}  // namespace localservices

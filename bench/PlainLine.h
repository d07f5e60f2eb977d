// The host side of a serial line opened without the sensor library: raw
// mode, a half-second read time-out, and a plain read loop. It is the limit
// that the library's exchanges are held to, and the tool that records what a
// sensor sends.
#ifndef RANGEFINDER_BENCH_PLAIN_LINE_H
#define RANGEFINDER_BENCH_PLAIN_LINE_H

#include <cstddef>
#include <string>

namespace bench {

class PlainLine {
public:
    // Opens the device at a bit rate; throws std::runtime_error on failure.
    PlainLine(const std::string &path, int bitrate);
    ~PlainLine();
    PlainLine(const PlainLine &) = delete;
    PlainLine &operator=(const PlainLine &) = delete;

    // Writes the whole text; false if the line failed.
    bool send(const std::string &text);
    // Reads until `bytes` bytes have come, dropping them; false if the line
    // fell silent for half a second first.
    bool receive(size_t bytes);
    // Reads until the text received holds `replies` reply ends (a line feed
    // right after a line feed, which ends every reply) and returns it; throws
    // std::runtime_error if the line falls silent first.
    std::string receiveReplies(int replies);
    // The same, dropping the text: large reads and a search for line feeds,
    // the least a reader of these replies can do. False if the line fell
    // silent first.
    bool receiveReplyEnds(int replies);

private:
    // Reads until `replies` reply ends have come, appending what it reads
    // to `keep` unless that is null; false if the line fell silent first.
    bool readReplies(int replies, std::string *keep);

    int fd_ = -1;
};

}  // namespace bench

#endif

// The length of each reply on the line, from which every call's deadline
// and the drain's patience are derived (not installed).
#ifndef RANGEFINDER_SCIP_REPLY_SIZE_H
#define RANGEFINDER_SCIP_REPLY_SIZE_H

#include <cstddef>

namespace scip {

constexpr size_t kStatusLineBytes = 4;     // two characters, check character, line feed
constexpr size_t kTimeStampLineBytes = 6;  // four characters, check character, line feed
constexpr size_t kDataCharsPerLine = 64;
constexpr size_t kDataLineFraming = 2;  // check character and line feed

// A reply without data: the echo of the command line, status, end line.
constexpr size_t commandReplyBytes(size_t cmdLength) { return cmdLength + kStatusLineBytes + 1; }

// The data lines of `values` values of `width` characters, and the end line.
constexpr size_t dataBlockBytes(int values, int width) {
    const size_t chars = static_cast<size_t>(values) * static_cast<size_t>(width);
    return chars + kDataLineFraming * ((chars + kDataCharsPerLine - 1) / kDataCharsPerLine) + 1;
}

// A scan reply or measurement block: echo, status, time stamp, data lines
// and end line.
constexpr size_t scanReplyBytes(size_t echoLength, int values, int width) {
    return echoLength + kStatusLineBytes + kTimeStampLineBytes + dataBlockBytes(values, width);
}

// Reports (status, parameters, version) are a few hundred bytes; this
// allows several times the longest.
constexpr size_t kLongestReportBytes = 2048;

// No finite reply is longer than a measurement block of a full turn
// (1024 steps) at three characters a value.
constexpr int kFullTurnSteps = 1024;
constexpr size_t kMeasureEchoBytes = 16;
constexpr size_t kLongestFiniteReplyBytes = scanReplyBytes(kMeasureEchoBytes, kFullTurnSteps, 3) > kLongestReportBytes
                                                ? scanReplyBytes(kMeasureEchoBytes, kFullTurnSteps, 3)
                                                : kLongestReportBytes;

// The time from one scan to the next, generously: a sensor turning at
// 600 rpm takes 0.1 s.
constexpr double kScanPeriodSeconds = 0.25;

}  // namespace scip

#endif

// The length of each reply on the line, from which every call's deadline
// and the drain's patience are derived (not installed).
#ifndef RANGEFINDER_SCIP_REPLY_SIZE_H
#define RANGEFINDER_SCIP_REPLY_SIZE_H

#include "scipIo.h"
#include "scipWire.h"

#include <cstddef>

namespace scip {


// A reply without data: the echo of the command line, status, end line.
constexpr ReplySize commandReply(size_t cmdLength) { return {cmdLength + kStatusLineBytes + 1, 3}; }

// A time stamp line.
constexpr ReplySize kTimeStampLine = {kTimeStampLineBytes, 1};

// The data lines of `values` values of `width` characters, and the end line.
constexpr ReplySize dataBlock(int values, int width) {
    const size_t chars = static_cast<size_t>(values) * static_cast<size_t>(width);
    const size_t lines = (chars + kDataCharsPerLine - 1) / kDataCharsPerLine;
    return {chars + kDataLineFraming * lines + 1, lines + 1};
}

// A scan reply or measurement block: echo, status, time stamp, data lines
// and end line.
constexpr ReplySize scanReply(size_t echoLength, int values, int width) {
    return ReplySize{echoLength + kStatusLineBytes, 2} + kTimeStampLine + dataBlock(values, width);
}

// Reports (status, parameters, version) are a few hundred bytes in at most
// a dozen lines; this allows several times the longest in characters and
// twice the longest in lines.
constexpr ReplySize kLongestReport = {2048, 24};

// No finite reply is longer than a measurement block of a full turn
// (1024 steps) at three characters a value.
constexpr int kFullTurnSteps = 1024;
constexpr ReplySize kLongestFiniteReply =
    scanReply(kMeasureEchoBytes, kFullTurnSteps, 3).bytes > kLongestReport.bytes
        ? scanReply(kMeasureEchoBytes, kFullTurnSteps, 3)
        : kLongestReport;
constexpr size_t kLongestFiniteReplyBytes = kLongestFiniteReply.bytes;

// A drain's bound: the longest finite reply's characters, and no pauses
// (a pause ends a drain).
constexpr ReplySize kDrainBound = {kLongestFiniteReplyBytes, 0};

// The time from one scan to the next, generously: a sensor turning at
// 600 rpm takes 0.1 s.
constexpr double kScanPeriodSeconds = 0.25;

}  // namespace scip

#endif

// The SCIP line protocol's vocabulary, each word named once: the fixed
// lines, the lengths and layout of reply lines, the six-bit encoding, the
// bit rates sensors answer at, and the length of each reply, from which
// every call's deadline and the drain's patience are derived (not
// installed).
#ifndef RANGEFINDER_SCIP_WIRE_H
#define RANGEFINDER_SCIP_WIRE_H

#include <cstddef>

namespace scip {

// The end line of every reply.
constexpr char kEndLine[] = "\n";

// Normal status lines: SCIP1's digit, SCIP2's two characters and check
// character; a measurement block's status in place of SCIP2's.
constexpr char kScip1NormalStatus[] = "0\n";
constexpr char kScip2NormalStatus[] = "00P\n";
constexpr char kMeasureBlockStatus[] = "99b\n";

// Ends a SCIP2 measurement and turns the laser off; its reply's echo is the
// same line. SCIP1's laser off.
constexpr char kStopMeasurement[] = "QT\n";
constexpr char kScip1LaserOff[] = "L0\n";

// The version requests, which every probe sends: the command that each
// protocol's sensor answers and the other's refuses.
constexpr char kScip2VersionRequest[] = "VV\n";
constexpr char kScip1VersionRequest[] = "V\n";

// A SCIP2 status line: two characters, the check character, the line feed.
constexpr size_t kStatusLineBytes = 4;
// A time stamp line: four encoded characters, the check character, the
// line feed.
constexpr int kTimeStampChars = 4;
constexpr size_t kTimeStampLineBytes = kTimeStampChars + 2;
// Data characters of a full data line (every line of a block but its last),
// and what follows them in SCIP2: the check character and the line feed.
constexpr size_t kDataCharsPerLine = 64;
constexpr size_t kDataLineFraming = 2;
// A measurement block's echo: "MD" or "MS", steps, grouping, interval and
// scans, 13 digits in all, and the line feed. Its first characters repeat
// the command's name, steps, grouping and interval (2 + 4 + 4 + 2 + 1); the
// number of scans may differ.
constexpr size_t kMeasureEchoBytes = 16;
constexpr size_t kBlockEchoCompared = 13;

// Six bits a character: '0' (0x30) stands for 0, 'o' (0x6F) for 63.
constexpr unsigned char kEncodedZero = 0x30;
constexpr unsigned char kEncodedLast = 0x6F;
inline bool isEncoded(char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    return u >= kEncodedZero && u <= kEncodedLast;
}

// The bit rates a sensor answers at, tried in this order when the rate is
// not known; a reset returns the sensor to the first.
constexpr int kSensorRates[] = {19200, 57600, 115200};
constexpr int kResetBitRate = kSensorRates[0];

// ---- Replies

// What a reply's deadline is made of: its characters, and the lines it may
// have. Before each line the sensor may pause for as long as a read waits
// (the line's half-second read time-out), so a reply that every read lets through is never cut short.
struct ReplySize {
    size_t bytes;
    size_t lines;
};
constexpr ReplySize operator+(ReplySize a, ReplySize b) { return {a.bytes + b.bytes, a.lines + b.lines}; }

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

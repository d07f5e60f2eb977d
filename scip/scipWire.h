// The SCIP line protocol's vocabulary, each word named once: the fixed
// lines, the lengths and layout of reply lines, the six-bit encoding and
// the bit rates sensors answer at (not installed).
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

}  // namespace scip

#endif

// The grammar of the sensor's replies, one judgement for each kind of line
// (not installed): echoes, status lines, time stamp lines, data lines with
// and without check characters, the end line, the text a data block
// gathers, and its decoding into values. Nothing here reads or writes the
// line; the calls, the drain and the stream read their lines through the
// one line reader (scipIo.h) and judge them here. Where callers judge a
// line differently, the difference is a named rule of the one judgement.
#ifndef RANGEFINDER_SCIP_REPLY_H
#define RANGEFINDER_SCIP_REPLY_H

#include "scipWire.h"

#include <cstddef>
#include <cstdint>

namespace scip {

// ---- Decoding

// A gathered data block goes into values in groups of two or three six-bit
// characters. The work of every scan goes through here, so on x86 it runs
// on vector instructions (SSSE3, AVX2 or AVX-512, as far as the processor
// has them), chosen once at run time; elsewhere, and for other widths, it
// is plain code. Every kernel gives the same values.
enum class DecodeKernel {
    scalar,
    ssse3,
    avx2,
    avx512
};

// Whether this processor runs the kernel (scalar always).
bool decodeKernelAvailable(DecodeKernel kernel);
// The fastest kernel this processor runs.
DecodeKernel bestDecodeKernel();

// Decodes `count` groups of `width` characters of a gathered text into
// values; a group with a character out of range is -1, with scipDecode's
// message, which shows the text from that character to its terminator. The
// text must hold width × count characters and end there; only a bad group's
// message reads on to the terminator.
void decodeBlockText(const char *text, int width, int *values, int count);
// The same with a kernel of the caller's choice, which must be available.
void decodeBlockTextWith(DecodeKernel kernel, const char *text, int width, int *values, int count);

// ---- Echoes

// How a reply's first line must repeat the command line.
enum class EchoRule {
    // The whole line, as a command's reply repeats it.
    exact,
    // The first kBlockEchoCompared characters (name, steps, grouping and
    // interval), as each block of a blocking measurement repeats them: the
    // number of scans is not compared.
    measureBlock,
    // A whole line of the command's length whose first kBlockEchoCompared
    // characters are the command's, as the blocks of a running stream
    // repeat it: a longer or cut line is not a block's echo.
    streamBlock,
};

// True if `line` (`length` characters, its line feed included) is an echo
// of the command line `cmd` under `rule`.
bool echoFits(EchoRule rule, const char *line, size_t length, const char *cmd, size_t cmdLength);

// The echo line that opens a measurement block whatever its command: "MD"
// or "MS", then the steps, grouping, interval and scans fields, 13 digits
// in all, and the line feed (zero-terminated).
bool isMeasureEcho(const char *line);

// ---- Status lines

// A status that says the command was done: SCIP1's "0" or SCIP2's "00P"
// (zero-terminated line, line feed included).
bool isNormalStatus(const char *line);
// The status of a measurement block.
bool isMeasureBlockStatus(const char *line);
// The number a failure status carries: its two status characters when both
// are digits, or in SCIP1 its one digit before the line feed; -2 for any
// other line (and for 0, which is no failure number).
int statusNumber(const char *status, int version);

// ---- The end line

inline bool isEndLine(const char *line, size_t length) { return length == 1 && line[0] == '\n'; }
// The same for a zero-terminated line.
bool isEndLine(const char *line);

// ---- Check characters (SCIP2 data and time stamp lines)

// The check character of `length` characters: the low six bits of their
// sum, plus 0x30.
char checkCharacter(const char *text, size_t length);

// True if a line read whole (it ends in its line feed) carries the check
// character of the characters before it. A piece without its line feed (cut
// by a pause, or the first piece of a line too long for one read) never
// passes.
bool lineCheckFits(const char *line, size_t length);

// True if the text starts with a whole line of `dataLength` characters
// that fits: no line feed among them, then their check character, then the
// line feed. The text must hold dataLength + 2 characters.
bool startsWithCheckedLine(const char *text, size_t dataLength);

// Copies the data characters of the full lines that start the text (each
// kDataCharsPerLine characters that fit startsWithCheckedLine), as many as
// the text holds whole and `room` takes, to `to`, and stops at the first
// other line. Returns the number of lines taken: kDataCharsPerLine + 2
// characters of text and kDataCharsPerLine of `to` each.
// The decoder's choice of vector instructions serves here too.
size_t copyFullCheckedLines(const char *text, size_t length, char *to, size_t room);
// The same with the vector instructions of a kernel of the caller's choice,
// which must be available (SSE2 for the scalar and SSSE3 kernels).
size_t copyFullCheckedLinesWith(DecodeKernel kernel, const char *text, size_t length, char *to, size_t room);

// lineCheckFits() of a zero-terminated line, and when the line fails, one
// line on the standard error stream: "INVALID CHECK CHARACTER : " and the
// line.
bool checkedLineFits(const char *line, size_t length);

// ---- Time stamp lines

// How a time stamp line is judged.
enum class TimeStampRule {
    // Any line whose check character fits, as a scan reply's is taken.
    checkFits,
    // Exactly four encoded characters, their check character and the line
    // feed, as a stream decodes it.
    exact,
};
bool timeStampFits(TimeStampRule rule, const char *line, size_t length);
// The sensor's time in a time stamp line that fits the exact rule, in ms.
uint32_t timeStampValue(const char *line);

// ---- Data lines and the block they make

// How a protocol frames its data lines.
struct BlockFormat {
    int lineTrim;  // characters removed from the end of each data line
    int width;     // characters per value
    bool checked;  // each line ends in a check character that must fit
};
// SCIP2 data lines end in a check character and the line feed.
constexpr BlockFormat kScip2Block2Char = {2, 2, true};
constexpr BlockFormat kScip2Block3Char = {2, 3, true};
// SCIP1 data lines end in the line feed alone; values are two characters.
constexpr BlockFormat kScip1Block = {1, 2, false};

// How the lines of a data block are judged.
enum class DataLineRule {
    // The calls' rule: a checked line's check character must fit; a line
    // gives at most its first kDataCharsPerLine data characters, and a line
    // no longer than its framing gives none.
    calls,
    // The stream's: a line must be whole and carry 1 to kDataCharsPerLine
    // data characters, and then (checked) its check character must fit.
    stream,
};

struct DataLine {
    enum Kind {
        end,        // the end line
        data,       // `chars` data characters at the line's start
        badCheck,   // its check character does not fit
        badLength,  // not a data line's length (the stream's rule)
    } kind;
    size_t chars;
};

// Judges one line of a data block: `length` characters, `complete` if its
// last is the line feed.
DataLine judgeDataLine(DataLineRule rule, const BlockFormat &format, const char *line, size_t length, bool complete);

// The accumulation text of a call: room for width × value count characters
// and the terminator, taken once and reused for every block.
struct BlockText {
    char *text;
    size_t capacity;  // characters, terminator not counted
    bool onHeap;
};
// Null text if the heap can't supply it. A caller's spare room is used
// where the text fits in it (a single scan's, nearly always: a heap block
// of a few KiB costs more than the rest of the scan's work).
BlockText allocBlockText(const BlockFormat &format, int count, char *spare = nullptr, size_t spareSize = 0);
void freeBlockText(BlockText &text);

}  // namespace scip

#endif

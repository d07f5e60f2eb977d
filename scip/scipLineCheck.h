// The check character that ends every SCIP2 data and time stamp line
// (not installed).
#ifndef RANGEFINDER_SCIP_LINE_CHECK_H
#define RANGEFINDER_SCIP_LINE_CHECK_H

#include "scipBlockDecode.h"
#include "scipWire.h"

#include <cstddef>

namespace scip {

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
// kDataCharsPerLine characters that fit startsWithCheckedLine), as many as the
// text holds whole and `room` takes, to `to`, and stops at the first other
// line. Returns the number of lines taken: kDataCharsPerLine + 2 characters of
// text and kDataCharsPerLine of `to` each.
// The decoder's choice of vector instructions serves here too.
size_t copyFullCheckedLines(const char *text, size_t length, char *to, size_t room);
// The same with the vector instructions of a kernel of the caller's choice,
// which must be available (SSE2 for the scalar and SSSE3 kernels).
size_t copyFullCheckedLinesWith(DecodeKernel kernel, const char *text, size_t length, char *to, size_t room);

// lineCheckFits(), and when the line fails, one line on the standard error
// stream: "INVALID CHECK CHARACTER : " and the line.
bool checkedLineFits(const char *line, size_t length);

}  // namespace scip

#endif

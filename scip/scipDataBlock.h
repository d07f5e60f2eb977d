// The data block of a scan reply: data lines up to the end line, gathered
// into one text and decoded in groups (not installed).
#ifndef RANGEFINDER_SCIP_DATA_BLOCK_H
#define RANGEFINDER_SCIP_DATA_BLOCK_H

#include "scip.h"
#include "scipBlockDecode.h"
#include "scipIo.h"

#include <cstddef>

namespace scip {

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

// Reads data lines up to the end line, within the call's deadline, and
// decodes them into `count` values. False when the block failed: no line
// came before the end line (past the deadline with the deadline's line), a
// checked line's check character does not fit (with one line naming it), or
// the text stayed empty (all three drain the line), or the text does not
// hold exactly `count` whole groups (no drain: the end line has been read).
// A value whose characters are out of range is -1 and no failure.
bool readDataBlock(tPort *port, const BlockFormat &format, BlockText &text, int *values, int count,
                   const Deadline &deadline);

}  // namespace scip

#endif

#include "scipCommand.h"
#include "scipConsole.h"
#include "scipIo.h"
#include "scipReply.h"
#include "scipWire.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace scip {

namespace {

// Appends a line's data characters. The text never grows past its
// capacity: a reply that carries more is marked and fails once its end
// line has been read.
void appendData(const char *line, size_t chars, BlockText &text, size_t &length, bool &overflow) {
    if (chars > text.capacity - length) {
        overflow = true;
        return;
    }
    memcpy(text.text + length, line, chars);
    length += chars;
    text.text[length] = '\0';
}

}  // namespace

bool readDataBlock(tPort *port, const BlockFormat &format, BlockText &text, int *values, int count,
                   const Deadline &deadline) {
    size_t length = 0;
    bool overflow = false;
    text.text[0] = '\0';
    char line[kLineBufSize];
    for (;;) {
        // Lines that the stream holds already are taken where they lie; only
        // the rest goes through readLine, which waits for the device. The
        // full checked data lines, nearly every line of a block, go in one
        // pass over all that the stream holds of them, each checked and
        // copied at once.
        const char *held = nullptr;
        size_t heldLength = 0;
        if (format.checked && !overflow && peekBuffered(port->stream, &held, &heldLength)) {
            const size_t lines = copyFullCheckedLines(held, heldLength, text.text + length, text.capacity - length);
            length += lines * kDataCharsPerLine;
            text.text[length] = '\0';
            skipBuffered(port->stream, lines * (kDataCharsPerLine + kDataLineFraming));
        }
        const char *piece = line;
        size_t pieceLength = 0;
        if (!takeBufferedLine(port->stream, &piece, &pieceLength)) {
            if (!readLine(port->stream, line, deadline)) {
                lineMissing(port, deadline, SCIP_FAILURE_LINE_LOST, nullptr, true);
                return false;
            }
            piece = line;
            pieceLength = strlen(line);
        }
        const DataLine judged = judgeDataLine(DataLineRule::calls, format, piece, pieceLength,
                                              pieceLength > 0 && piece[pieceLength - 1] == '\n');
        if (judged.kind == DataLine::end) break;
        if (judged.kind != DataLine::data) {
            // The message shows the line: a terminated copy of it.
            if (piece != line) memcpy(line, piece, pieceLength);
            line[pieceLength] = '\0';
            checkedLineFits(line, pieceLength);
            drainPort(port);
            return false;
        }
        appendData(piece, judged.chars, text, length, overflow);
    }
    if (length == 0 && !overflow) {
        drainPort(port);
        return false;
    }
    // Only a text of exactly `count` whole groups is decoded. Fewer groups
    // or a trailing partial group fail like a group too many: every entry
    // of a returned array holds a decoded value, and nothing is decoded
    // from beyond the text.
    if (overflow || length != text.capacity) {
        noteFailure(SCIP_FAILURE_BAD_REPLY, "");
        return false;
    }
    decodeBlockText(text.text, format.width, values, count);
    return true;
}

}  // namespace scip

// The data block of a scan reply, read through the line reader: the calls'
// readDataBlock(), and the gathering that it and the stream share.
#include "scipCommand.h"
#include "scipConsole.h"
#include "scipIo.h"
#include "scipReply.h"
#include "scipWire.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace scip {

LineReader::Result DataBlockReader::next(StampedLine &line, DataLine &judged, const Deadline &deadline, int pauseMs) {
    if (format_.checked && pass_) {
        const char *held = nullptr;
        const size_t heldLength = reader_.peek(&held);
        const size_t lines = copyFullCheckedLines(held, heldLength, text_.text + length_, text_.capacity - length_);
        reader_.skip(lines * (kDataCharsPerLine + kDataLineFraming));
        length_ += lines * kDataCharsPerLine;
        number_ += static_cast<int>(lines);
    }
    const LineReader::Result r = reader_.next(line, deadline, pauseMs);
    ++number_;
    if (line.length > 0 && r != LineReader::kDeadline)
        judged = judgeDataLine(rule_, format_, line.text, line.length, line.complete);
    return r;
}

bool DataBlockReader::append(const StampedLine &line, const DataLine &judged) {
    if (judged.chars > text_.capacity - length_) return false;
    memcpy(text_.text + length_, line.text, judged.chars);
    length_ += judged.chars;
    return true;
}

namespace {

// The text of a block whose end line has come, `length` characters of it
// gathered (`overflow`: more came than it holds).
bool decodeGathered(tPort *port, const BlockFormat &format, BlockText &text, size_t length, bool overflow,
                    int *values, int count) {
    text.text[length] = '\0';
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

}  // namespace

bool readDataBlock(tPort *port, const BlockFormat &format, BlockText &text, int *values, int count,
                   const Deadline &deadline) {
    LineReader reader(port->stream);
    DataBlockReader block(reader, format, DataLineRule::calls, text);
    bool overflow = false;
    for (;;) {
        StampedLine line;
        DataLine judged{};
        const LineReader::Result r = block.next(line, judged, deadline, kPauseMs);
        // A piece that a pause cut is judged as a line; nothing at all is a
        // missing line.
        if (r == LineReader::kDeadline || line.length == 0) {
            lineMissing(port, deadline, SCIP_FAILURE_LINE_LOST, nullptr, true);
            return false;
        }
        if (judged.kind == DataLine::end) break;
        if (judged.kind != DataLine::data) {
            // The message shows the line: a terminated copy of it.
            char shown[kLineBufSize];
            memcpy(shown, line.text, line.length);
            shown[line.length] = '\0';
            checkedLineFits(shown, line.length);
            drainPort(port);
            return false;
        }
        // A reply that carries more than the text holds fails once its end
        // line has been read.
        if (!overflow && !block.append(line, judged)) {
            overflow = true;
            block.stopPass();
        }
    }
    return decodeGathered(port, format, text, block.length(), overflow, values, count);
}

}  // namespace scip

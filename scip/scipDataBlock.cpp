#include "scipDataBlock.h"
#include "scipIo.h"

#include <cstdlib>
#include <cstring>

namespace scip {

namespace {

// Data characters a data line carries at most; more are ignored.
constexpr size_t kMaxDataPerLine = 64;

// Appends the data characters of one line. A line no longer than the trim
// contributes nothing. The text never grows past its capacity: a reply that
// carries more is marked and fails once its end line has been read.
void appendDataLine(const char *line, const BlockFormat &format, BlockText &text, size_t &length,
                    bool &overflow) {
    size_t lineLength = strlen(line);
    size_t trim = static_cast<size_t>(format.lineTrim);
    if (lineLength <= trim) return;
    size_t data = lineLength - trim;
    if (data > kMaxDataPerLine) data = kMaxDataPerLine;
    if (data > text.capacity - length) {
        overflow = true;
        return;
    }
    memcpy(text.text + length, line, data);
    length += data;
    text.text[length] = '\0';
}

// A character is in range when its offset from '0' is at most 0x3F (one
// below '0' wraps to a large offset).
bool allInRange(const char *text, size_t length) {
    unsigned char outside = 0;
    for (size_t i = 0; i < length; ++i)
        outside |= static_cast<unsigned char>(static_cast<unsigned char>(text[i]) - 0x30u) > 0x3Fu;
    return outside == 0;
}

template <size_t Width>
unsigned decodeGroup(const char *group) {
    unsigned value = 0;
    for (size_t k = 0; k < Width; ++k) value = (value << 6) + (static_cast<unsigned char>(group[k]) - 0x30u);
    return value;
}

// Decodes `count` groups of Width characters. A reply is nearly always all
// in range: one pass checks that, and then every group decodes without a
// test. Otherwise each group is checked, and one out of range goes to
// scipDecode, which reports it and gives -1, so the message stays the
// library's one.
template <size_t Width>
void decodeGroups(const char *text, int *values, int count) {
    if (allInRange(text, Width * static_cast<size_t>(count))) {
        for (int i = 0; i < count; ++i, text += Width) values[i] = static_cast<int>(decodeGroup<Width>(text));
        return;
    }
    for (int i = 0; i < count; ++i, text += Width) {
        values[i] = allInRange(text, Width) ? static_cast<int>(decodeGroup<Width>(text))
                                            : scipDecode(text, static_cast<int>(Width));
    }
}

}  // namespace

BlockText allocBlockText(const BlockFormat &format, int count) {
    BlockText text;
    text.capacity = static_cast<size_t>(format.width) * static_cast<size_t>(count);
    text.text = static_cast<char *>(malloc(text.capacity + 1));
    return text;
}

void freeBlockText(BlockText &text) {
    free(text.text);
    text.text = nullptr;
}

void decodeBlockText(const char *text, int width, int *values, int count) {
    switch (width) {
        case 2: decodeGroups<2>(text, values, count); return;
        case 3: decodeGroups<3>(text, values, count); return;
        default:
            for (int i = 0; i < count; ++i, text += width) values[i] = scipDecode(text, width);
    }
}

bool readDataBlock(tPort *port, const BlockFormat &format, BlockText &text, int *values, int count) {
    size_t length = 0;
    bool overflow = false;
    text.text[0] = '\0';
    char line[kLineBufSize];
    for (;;) {
        if (!readLine(port->stream, line)) {
            skipReceiveBuf(port->stream);
            return false;
        }
        if (isEndLine(line)) break;
        appendDataLine(line, format, text, length, overflow);
    }
    if (length == 0 && !overflow) {
        skipReceiveBuf(port->stream);
        return false;
    }
    // Only a text of exactly `count` whole groups is decoded. Fewer groups
    // or a trailing partial group fail like a group too many: every entry
    // of a returned array holds a decoded value, and nothing is decoded
    // from beyond the text.
    if (overflow || length != text.capacity) return false;
    decodeBlockText(text.text, format.width, values, count);
    return true;
}

}  // namespace scip

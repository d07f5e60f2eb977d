/*
 * Judges single lines of a sensor's reply, which the caller has already read, by their length and
 * characters, and turns status and time stamp characters into numbers. Nothing is kept between
 * calls, so a verdict depends on the arguments alone. For a data block, allocBlockText() provides
 * the room, judgeDataLine() says line by line how many leading characters count as data, and
 * freeBlockText() ends it.
 */
#include "scipReply.h"

#include "scip.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace scip {

namespace {

// The cast matters where char is signed: isdigit() is undefined for negative values other than
// EOF.
bool isDigit(char c) { return isdigit(static_cast<unsigned char>(c)) != 0; }

bool allEncoded(const char *text, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (!isEncoded(text[i])) return false;
    return true;
}

}  // namespace

bool echoFits(EchoRule rule, const char *line, size_t length, const char *cmd, size_t cmdLength) {
    switch (rule) {
    case EchoRule::exact:
        return length == cmdLength && memcmp(line, cmd, length) == 0;
    case EchoRule::measureBlock:
        // Both lengths are tested first, so memcmp() never reads past the shorter line.
        return length >= kBlockEchoCompared && cmdLength >= kBlockEchoCompared &&
               memcmp(line, cmd, kBlockEchoCompared) == 0;
    case EchoRule::streamBlock:
        return length == cmdLength && length >= kBlockEchoCompared && line[length - 1] == '\n' &&
               memcmp(line, cmd, kBlockEchoCompared) == 0;
    }
    return false;
}

// Stops at the first mismatch, so a short line is not read past its terminator.
bool isMeasureEcho(const char *line) {
    if (line[0] != 'M' || (line[1] != 'D' && line[1] != 'S')) return false;
    for (size_t i = 2; i < kMeasureEchoBytes - 1; ++i)
        if (!isDigit(line[i])) return false;
    return line[kMeasureEchoBytes - 1] == '\n' && line[kMeasureEchoBytes] == '\0';
}

bool isNormalStatus(const char *line) {
    return strcmp(line, kScip1NormalStatus) == 0 || strcmp(line, kScip2NormalStatus) == 0;
}

bool isMeasureBlockStatus(const char *line) { return strcmp(line, kMeasureBlockStatus) == 0; }

// "12" gives 12; "5" and a line feed gives 5 in version 1 but -2 otherwise; "00" ends as -2 too,
// so 0 is never returned.
int statusNumber(const char *status, int version) {
    int number = -2;
    if (isDigit(status[0]) && isDigit(status[1]))
        number = (status[0] - '0') * 10 + (status[1] - '0');
    else if (version == 1 && isDigit(status[0]) && status[1] == '\n')
        number = status[0] - '0';
    return number == 0 ? -2 : number;
}

bool isEndLine(const char *line) { return strcmp(line, kEndLine) == 0; }

bool timeStampFits(TimeStampRule rule, const char *line, size_t length) {
    // The length is compared first, so allEncoded() only looks at characters the line has.
    if (rule == TimeStampRule::exact &&
        (length != kTimeStampLineBytes || !allEncoded(line, static_cast<size_t>(kTimeStampChars))))
        return false;
    return lineCheckFits(line, length);
}

uint32_t timeStampValue(const char *line) { return static_cast<uint32_t>(scipDecode(line, kTimeStampChars)); }

DataLine judgeDataLine(DataLineRule rule, const BlockFormat &format, const char *line, size_t length, bool complete) {
    if (isEndLine(line, length)) return {DataLine::end, 0};
    const size_t trim = static_cast<size_t>(format.lineTrim);
    size_t chars = length > trim ? length - trim : 0;
    if (rule == DataLineRule::stream) {
        // Length comes before the check character, so a cut line is reported as badLength, not
        // badCheck.
        if (!complete || chars == 0 || chars > kDataCharsPerLine) return {DataLine::badLength, chars};
        if (format.checked && !lineCheckFits(line, length)) return {DataLine::badCheck, chars};
        return {DataLine::data, chars};
    }
    if (format.checked && !lineCheckFits(line, length)) return {DataLine::badCheck, chars};
    return {DataLine::data, chars < kDataCharsPerLine ? chars : kDataCharsPerLine};
}

BlockText allocBlockText(const BlockFormat &format, int count, char *spare, size_t spareSize) {
    BlockText text;
    text.capacity = static_cast<size_t>(format.width) * static_cast<size_t>(count);
    // The extra character is the terminator: 100 values of width 3 need 301, so a spare of 300
    // goes to the heap.
    text.onHeap = spare == nullptr || text.capacity + 1 > spareSize;
    text.text = text.onHeap ? static_cast<char *>(malloc(text.capacity + 1)) : spare;
    return text;
}

// Spare room stays the caller's. The null pointer makes a second call harmless.
void freeBlockText(BlockText &text) {
    if (text.onHeap) free(text.text);
    text.text = nullptr;
}

}  // namespace scip

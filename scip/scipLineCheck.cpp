#include "scipLineCheck.h"
#include "scipConsole.h"

#include <cstdio>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace scip {

namespace {

// Every data line of every scan is summed: sixteen characters at a time
// where the processor sums bytes in one instruction (psadbw, in every
// x86-64), the rest one by one. Only the low six bits count, so the sum may
// wrap. Whether a line feed is among the characters comes on the way.
unsigned sumOf(const char *text, size_t length, bool &lineFeed) {
    unsigned sum = 0;
    size_t i = 0;
    lineFeed = false;
#ifdef __SSE2__
    const __m128i none = _mm_setzero_si128();
    const __m128i feed = _mm_set1_epi8('\n');
    __m128i sums = none;  // two 64-bit sums
    __m128i feeds = none;
    for (; i + 16 <= length; i += 16) {
        const __m128i chars = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + i));
        sums = _mm_add_epi64(sums, _mm_sad_epu8(chars, none));
        feeds = _mm_or_si128(feeds, _mm_cmpeq_epi8(chars, feed));
    }
    sum = static_cast<unsigned>(_mm_cvtsi128_si32(sums)) +
          static_cast<unsigned>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums)));
    lineFeed = _mm_movemask_epi8(feeds) != 0;
#endif
    for (; i < length; ++i) {
        sum += static_cast<unsigned char>(text[i]);
        lineFeed = lineFeed || text[i] == '\n';
    }
    return sum;
}

char checkOfSum(unsigned sum) { return static_cast<char>((sum & 0x3Fu) + 0x30u); }

}  // namespace

char checkCharacter(const char *text, size_t length) {
    bool lineFeed = false;
    return checkOfSum(sumOf(text, length, lineFeed));
}

bool startsWithCheckedLine(const char *text, size_t dataLength) {
    bool lineFeed = false;
    const unsigned sum = sumOf(text, dataLength, lineFeed);
    return !lineFeed && text[dataLength] == checkOfSum(sum) && text[dataLength + 1] == '\n';
}

size_t copyFullCheckedLines(const char *text, size_t length, char *to, size_t room) {
    constexpr size_t kLine = kFullLineData + 2;
    size_t lines = 0;
    while (length >= kLine && room >= kFullLineData) {
#ifdef __SSE2__
        // One pass over the line's four sixteens: summed, searched for a
        // line feed and stored.
        const __m128i none = _mm_setzero_si128();
        const __m128i feed = _mm_set1_epi8('\n');
        __m128i sums = none, feeds = none;
        for (size_t i = 0; i < kFullLineData; i += 16) {
            const __m128i chars = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + i));
            sums = _mm_add_epi64(sums, _mm_sad_epu8(chars, none));
            feeds = _mm_or_si128(feeds, _mm_cmpeq_epi8(chars, feed));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(to + i), chars);
        }
        const unsigned sum = static_cast<unsigned>(_mm_cvtsi128_si32(sums)) +
                             static_cast<unsigned>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums)));
        const bool fits =
            _mm_movemask_epi8(feeds) == 0 && text[kFullLineData] == checkOfSum(sum) && text[kFullLineData + 1] == '\n';
#else
        const bool fits = startsWithCheckedLine(text, kFullLineData);
        if (fits) memcpy(to, text, kFullLineData);
#endif
        // A line that does not fit may have been stored; it is not counted,
        // and what follows in `to` is the caller's to overwrite.
        if (!fits) break;
        ++lines;
        text += kLine;
        length -= kLine;
        to += kFullLineData;
        room -= kFullLineData;
    }
    return lines;
}

bool lineCheckFits(const char *line, size_t length) {
    if (length < 2 || line[length - 1] != '\n') return false;
    return checkCharacter(line, length - 2) == line[length - 2];
}

bool checkedLineFits(const char *line, size_t length) {
    if (lineCheckFits(line, length)) return true;
    const bool whole = length > 0 && line[length - 1] == '\n';
    failure("INVALID CHECK CHARACTER : %s%s", line, whole ? "" : "\n");
    return false;
}

}  // namespace scip

#include "scipReply.h"
#include "scipConsole.h"

#include <cstdio>
#include <cstring>

#ifdef __SSE2__
#include <immintrin.h>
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

char checkOfSum(unsigned sum) { return static_cast<char>((sum & 0x3Fu) + kEncodedZero); }

// A full line with its check character and line feed.
constexpr size_t kFullLine = kDataCharsPerLine + kDataLineFraming;

// Past a full line taken: its text with the check character and line feed,
// its data characters in `to`.
inline void stepPastLine(const char *&text, size_t &length, char *&to, size_t &room) {
    text += kFullLine;
    length -= kFullLine;
    to += kDataCharsPerLine;
    room -= kDataCharsPerLine;
}

#ifdef __SSE2__

// Whether the full line whose 64 data characters summed to `sum` (their
// line feeds found in `feeds`) ends as it must.
bool fullLineEnds(const char *text, unsigned sum, bool feeds) {
    return !feeds && text[kDataCharsPerLine] == checkOfSum(sum) && text[kDataCharsPerLine + 1] == '\n';
}

// The full lines in one pass each: every character loaded once, summed,
// searched for a line feed and stored. A line that then does not fit has
// been stored all the same; it is not counted, and the caller's text past
// what was counted is the caller's to overwrite.
size_t copyFullLinesSse2(const char *text, size_t length, char *to, size_t room) {
    const __m128i none = _mm_setzero_si128();
    const __m128i feed = _mm_set1_epi8('\n');
    size_t lines = 0;
    for (; length >= kFullLine && room >= kDataCharsPerLine; ++lines) {
        __m128i sums = none, feeds = none;
        for (size_t i = 0; i < kDataCharsPerLine; i += 16) {
            const __m128i chars = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + i));
            sums = _mm_add_epi64(sums, _mm_sad_epu8(chars, none));
            feeds = _mm_or_si128(feeds, _mm_cmpeq_epi8(chars, feed));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(to + i), chars);
        }
        const unsigned sum = static_cast<unsigned>(_mm_cvtsi128_si32(sums)) +
                             static_cast<unsigned>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums)));
        if (!fullLineEnds(text, sum, _mm_movemask_epi8(feeds) != 0)) break;
        stepPastLine(text, length, to, room);
    }
    return lines;
}

// The same in two 32-character halves.
__attribute__((target("avx2"))) size_t copyFullLinesAvx2(const char *text, size_t length, char *to, size_t room) {
    const __m256i none = _mm256_setzero_si256();
    const __m256i feed = _mm256_set1_epi8('\n');
    size_t lines = 0;
    for (; length >= kFullLine && room >= kDataCharsPerLine; ++lines) {
        const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(text));
        const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(text + 32));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(to), low);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(to + 32), high);
        const __m256i sums = _mm256_add_epi64(_mm256_sad_epu8(low, none), _mm256_sad_epu8(high, none));
        const __m256i feeds = _mm256_or_si256(_mm256_cmpeq_epi8(low, feed), _mm256_cmpeq_epi8(high, feed));
        const __m128i halves = _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
        const unsigned sum = static_cast<unsigned>(_mm_cvtsi128_si32(halves)) +
                             static_cast<unsigned>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(halves, halves)));
        if (!fullLineEnds(text, sum, _mm256_testz_si256(feeds, feeds) == 0)) break;
        stepPastLine(text, length, to, room);
    }
    return lines;
}

// The same, each line in one 64-character register.
__attribute__((target("avx2,avx512f,avx512bw"))) size_t copyFullLinesAvx512(const char *text, size_t length, char *to,
                                                                            size_t room) {
    const __m512i none = _mm512_setzero_si512();
    const __m512i feed = _mm512_set1_epi8('\n');
    size_t lines = 0;
    for (; length >= kFullLine && room >= kDataCharsPerLine; ++lines) {
        const __m512i chars = _mm512_loadu_si512(text);
        _mm512_storeu_si512(to, chars);
        const __m512i sums = _mm512_sad_epu8(chars, none);
        // Eight sums folded to four, then two (masked forms: GCC's plain
        // ones leave lanes undefined, and say so).
        const __m512i four =
            _mm512_add_epi64(sums, _mm512_maskz_shuffle_i64x2(0xFF, sums, sums, _MM_SHUFFLE(1, 0, 3, 2)));
        const __m512i two =
            _mm512_add_epi64(four, _mm512_maskz_shuffle_i64x2(0xFF, four, four, _MM_SHUFFLE(2, 3, 0, 1)));
        const __m128i pair = _mm512_maskz_extracti32x4_epi32(0xF, two, 0);
        const unsigned sum = static_cast<unsigned>(_mm_cvtsi128_si32(pair)) +
                             static_cast<unsigned>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(pair, pair)));
        if (!fullLineEnds(text, sum, _mm512_cmpeq_epi8_mask(chars, feed) != 0)) break;
        stepPastLine(text, length, to, room);
    }
    return lines;
}

#endif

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
    return copyFullCheckedLinesWith(bestDecodeKernel(), text, length, to, room);
}

size_t copyFullCheckedLinesWith(DecodeKernel kernel, const char *text, size_t length, char *to, size_t room) {
#ifdef __SSE2__
    if (kernel == DecodeKernel::avx512) return copyFullLinesAvx512(text, length, to, room);
    if (kernel == DecodeKernel::avx2) return copyFullLinesAvx2(text, length, to, room);
    return copyFullLinesSse2(text, length, to, room);
#else
    (void)kernel;
    size_t lines = 0;
    for (; length >= kFullLine && room >= kDataCharsPerLine && startsWithCheckedLine(text, kDataCharsPerLine); ++lines) {
        memcpy(to, text, kDataCharsPerLine);
        stepPastLine(text, length, to, room);
    }
    return lines;
#endif
}

bool lineCheckFits(const char *line, size_t length) {
    if (length < 2 || line[length - 1] != '\n') return false;
    return checkCharacter(line, length - 2) == line[length - 2];
}

bool checkedLineFits(const char *line, size_t length) {
    if (lineCheckFits(line, length)) return true;
    const bool whole = length > 0 && line[length - 1] == '\n';
    failure(SCIP_FAILURE_BAD_CHECK, "INVALID CHECK CHARACTER : %s%s", line, whole ? "" : "\n");
    return false;
}

}  // namespace scip

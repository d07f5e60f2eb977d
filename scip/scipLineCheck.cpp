#include "scipLineCheck.h"
#include "scipConsole.h"

#include <cstdio>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace scip {

// Every data line of every scan is summed: sixteen characters at a time
// where the processor sums bytes in one instruction (psadbw, in every
// x86-64), the rest one by one. Only the low six bits count, so the sum may
// wrap.
char checkCharacter(const char *text, size_t length) {
    unsigned sum = 0;
    size_t i = 0;
#ifdef __SSE2__
    const __m128i none = _mm_setzero_si128();
    __m128i sums = none;  // two 64-bit sums
    for (; i + 16 <= length; i += 16)
        sums = _mm_add_epi64(sums, _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(text + i)), none));
    sum = static_cast<unsigned>(_mm_cvtsi128_si32(sums)) +
          static_cast<unsigned>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums)));
#endif
    for (; i < length; ++i) sum += static_cast<unsigned char>(text[i]);
    return static_cast<char>((sum & 0x3Fu) + 0x30u);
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

#include "scipReply.h"
#include "scipWire.h"
#include "scip.h"

#include <atomic>
#include <cstddef>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define RF_DECODE_X86 1
#else
#define RF_DECODE_X86 0
#endif

namespace scip {

namespace {

// A character is in range when its offset from '0' is at most 0x3F: the
// offset's top two bits are clear (one below '0' wraps to 0xFF).
constexpr unsigned kOutOfRangeBits = 0xC0u;

// The kernels decode every group as if it were in range and say whether
// it was: a reply is nearly always all in range, and one that is not is
// decoded again, group by group, by decodeChecked.
using Kernel = bool (*)(const char *text, int *values, int count);

template <size_t Width>
unsigned decodeGroup(const unsigned char *group, unsigned &outside) {
    unsigned value = 0;
    for (size_t k = 0; k < Width; ++k) {
        const unsigned offset = static_cast<unsigned char>(group[k] - kEncodedZero);
        outside |= offset;
        value = (value << 6) + offset;
    }
    return value;
}

// Groups from `first` on, in plain code; the vector kernels end with it.
template <size_t Width>
bool decodeScalarFrom(const char *text, int *values, int first, int count, unsigned outside) {
    const unsigned char *at = reinterpret_cast<const unsigned char *>(text) + Width * static_cast<size_t>(first);
    for (int i = first; i < count; ++i, at += Width) values[i] = static_cast<int>(decodeGroup<Width>(at, outside));
    return (outside & kOutOfRangeBits) == 0;
}

template <size_t Width>
bool decodeScalar(const char *text, int *values, int count) {
    return decodeScalarFrom<Width>(text, values, 0, count, 0);
}

#if RF_DECODE_X86

// The vector kernels take 16 characters a lane and subtract '0' from each; pmaddubsw then joins two characters into a
// 16-bit 64·a + b (at most 4095: no saturation), and for three characters pmaddwd joins that with the third into
// 64·(64·a + b) + c. Every character loaded is checked, including those of the groups that the next step decodes again,
// so that the check covers the text wherever the steps overlap.

// Groups of three: four per 16 characters (12 used), spread to one per
// 32-bit lane as a, b, c and a zero.
#define RF_SPREAD_THREE 0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1
#define RF_WEIGHTS_THREE 64, 1, 1, 0, 64, 1, 1, 0, 64, 1, 1, 0, 64, 1, 1, 0

__attribute__((target("ssse3"))) bool decodeThreeSsse3(const char *text, int *values, int count) {
    const __m128i zero = _mm_set1_epi8(kEncodedZero);
    const __m128i spread = _mm_setr_epi8(RF_SPREAD_THREE);
    const __m128i weights = _mm_setr_epi8(RF_WEIGHTS_THREE);
    const __m128i sixBits = _mm_setr_epi16(64, 1, 64, 1, 64, 1, 64, 1);
    __m128i outside = _mm_setzero_si128();
    const size_t length = 3 * static_cast<size_t>(count);
    int i = 0;
    // A step loads 16 characters from 3·i: all must lie inside the text.
    for (; 3 * static_cast<size_t>(i) + 16 <= length; i += 4) {
        __m128i chars = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + 3 * i));
        chars = _mm_sub_epi8(chars, zero);
        outside = _mm_or_si128(outside, chars);
        const __m128i pairs = _mm_maddubs_epi16(_mm_shuffle_epi8(chars, spread), weights);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(values + i), _mm_madd_epi16(pairs, sixBits));
    }
    unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(_mm_slli_epi16(outside, 1))) |
                    static_cast<unsigned>(_mm_movemask_epi8(outside));
    return decodeScalarFrom<3>(text, values, i, count, bits != 0 ? kOutOfRangeBits : 0);
}

// Eight groups a step: 16 characters from 3·i and 16 from 3·i + 12. From
// group `first` on, with the check bits found so far; ends in plain code.
__attribute__((target("avx2"))) inline bool decodeThreeAvx2From(const char *text, int *values, int first, int count,
                                                                unsigned outsideSoFar) {
    const __m256i zero = _mm256_set1_epi8(kEncodedZero);
    const __m256i spread = _mm256_setr_epi8(RF_SPREAD_THREE, RF_SPREAD_THREE);
    const __m256i weights = _mm256_setr_epi8(RF_WEIGHTS_THREE, RF_WEIGHTS_THREE);
    const __m256i sixBits = _mm256_set1_epi32(0x00010040);  // 16-bit 64, 1
    __m256i outside = _mm256_setzero_si256();
    const size_t length = 3 * static_cast<size_t>(count);
    int i = first;
    for (; 3 * static_cast<size_t>(i) + 28 <= length; i += 8) {
        const char *at = text + 3 * i;
        const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at));
        const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at + 12));
        __m256i chars = _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
        chars = _mm256_sub_epi8(chars, zero);
        outside = _mm256_or_si256(outside, chars);
        const __m256i pairs = _mm256_maddubs_epi16(_mm256_shuffle_epi8(chars, spread), weights);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(values + i), _mm256_madd_epi16(pairs, sixBits));
    }
    unsigned bits = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_slli_epi16(outside, 1))) |
                    static_cast<unsigned>(_mm256_movemask_epi8(outside));
    return decodeScalarFrom<3>(text, values, i, count, bits != 0 ? kOutOfRangeBits : outsideSoFar);
}

__attribute__((target("avx2"))) bool decodeThreeAvx2(const char *text, int *values, int count) {
    return decodeThreeAvx2From(text, values, 0, count, 0);
}

// Sixteen groups a step: 64 characters loaded from 3·i (48 used), their
// 12-character quarters moved into the four 16-character lanes.
__attribute__((target("avx2,avx512f,avx512bw"))) bool decodeThreeAvx512(const char *text, int *values, int count) {
    const __m512i zero = _mm512_set1_epi8(kEncodedZero);
    // The lane pattern of RF_SPREAD_THREE and RF_WEIGHTS_THREE as 32-bit
    // words (GCC 12 warns on its own broadcast of a 16-byte constant).
    const __m512i spread = _mm512_set4_epi32(static_cast<int>(0xFF0B0A09u), static_cast<int>(0xFF080706u),
                                             static_cast<int>(0xFF050403u), static_cast<int>(0xFF020100u));
    const __m512i weights = _mm512_set1_epi32(0x00010140);
    const __m512i sixBits = _mm512_set1_epi32(0x00010040);
    const __m512i quarters = _mm512_setr_epi32(0, 1, 2, 3, 3, 4, 5, 6, 6, 7, 8, 9, 9, 10, 11, 12);
    __m512i outside = _mm512_setzero_si512();
    const size_t length = 3 * static_cast<size_t>(count);
    int i = 0;
    for (; 3 * static_cast<size_t>(i) + 64 <= length; i += 16) {
        __m512i chars = _mm512_loadu_si512(text + 3 * i);
        chars = _mm512_sub_epi8(_mm512_maskz_permutexvar_epi32(0xFFFF, quarters, chars), zero);
        outside = _mm512_or_si512(outside, chars);
        const __m512i pairs = _mm512_maddubs_epi16(_mm512_shuffle_epi8(chars, spread), weights);
        _mm512_storeu_si512(values + i, _mm512_madd_epi16(pairs, sixBits));
    }
    const __m512i outsideBits = _mm512_set1_epi8(static_cast<char>(kOutOfRangeBits));
    const bool clean = _mm512_test_epi8_mask(outside, outsideBits) == 0;
    return decodeThreeAvx2From(text, values, i, count, clean ? 0 : kOutOfRangeBits);
}

// Groups of two: eight per 16 characters, each 16-bit result widened.
__attribute__((target("ssse3"))) bool decodeTwoSsse3(const char *text, int *values, int count) {
    const __m128i zero = _mm_set1_epi8(kEncodedZero);
    const __m128i weights = _mm_setr_epi8(64, 1, 64, 1, 64, 1, 64, 1, 64, 1, 64, 1, 64, 1, 64, 1);
    const __m128i none = _mm_setzero_si128();
    __m128i outside = _mm_setzero_si128();
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        __m128i chars = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + 2 * i));
        chars = _mm_sub_epi8(chars, zero);
        outside = _mm_or_si128(outside, chars);
        const __m128i joined = _mm_maddubs_epi16(chars, weights);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(values + i), _mm_unpacklo_epi16(joined, none));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(values + i + 4), _mm_unpackhi_epi16(joined, none));
    }
    unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(_mm_slli_epi16(outside, 1))) |
                    static_cast<unsigned>(_mm_movemask_epi8(outside));
    return decodeScalarFrom<2>(text, values, i, count, bits != 0 ? kOutOfRangeBits : 0);
}

__attribute__((target("avx2"))) inline bool decodeTwoAvx2From(const char *text, int *values, int first, int count,
                                                              unsigned outsideSoFar) {
    const __m256i zero = _mm256_set1_epi8(kEncodedZero);
    const __m256i weights = _mm256_set1_epi16(0x0140);  // bytes 64, 1
    __m256i outside = _mm256_setzero_si256();
    int i = first;
    for (; i + 16 <= count; i += 16) {
        __m256i chars = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(text + 2 * i));
        chars = _mm256_sub_epi8(chars, zero);
        outside = _mm256_or_si256(outside, chars);
        const __m256i joined = _mm256_maddubs_epi16(chars, weights);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(values + i),
                            _mm256_cvtepu16_epi32(_mm256_castsi256_si128(joined)));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(values + i + 8),
                            _mm256_cvtepu16_epi32(_mm256_extracti128_si256(joined, 1)));
    }
    unsigned bits = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_slli_epi16(outside, 1))) |
                    static_cast<unsigned>(_mm256_movemask_epi8(outside));
    return decodeScalarFrom<2>(text, values, i, count, bits != 0 ? kOutOfRangeBits : outsideSoFar);
}

__attribute__((target("avx2"))) bool decodeTwoAvx2(const char *text, int *values, int count) {
    return decodeTwoAvx2From(text, values, 0, count, 0);
}

// Thirty-two groups a step. (The masked forms of the widening and the
// extraction: GCC 12 warns on the plain ones.)
__attribute__((target("avx2,avx512f,avx512bw"))) bool decodeTwoAvx512(const char *text, int *values, int count) {
    const __m512i zero = _mm512_set1_epi8(kEncodedZero);
    const __m512i weights = _mm512_set1_epi16(0x0140);
    __m512i outside = _mm512_setzero_si512();
    int i = 0;
    for (; i + 32 <= count; i += 32) {
        __m512i chars = _mm512_sub_epi8(_mm512_loadu_si512(text + 2 * i), zero);
        outside = _mm512_or_si512(outside, chars);
        const __m512i joined = _mm512_maddubs_epi16(chars, weights);
        _mm512_storeu_si512(values + i,
                            _mm512_maskz_cvtepu16_epi32(0xFFFF, _mm512_maskz_extracti64x4_epi64(0xFF, joined, 0)));
        _mm512_storeu_si512(values + i + 16,
                            _mm512_maskz_cvtepu16_epi32(0xFFFF, _mm512_maskz_extracti64x4_epi64(0xFF, joined, 1)));
    }
    const __m512i outsideBits = _mm512_set1_epi8(static_cast<char>(kOutOfRangeBits));
    const bool clean = _mm512_test_epi8_mask(outside, outsideBits) == 0;
    return decodeTwoAvx2From(text, values, i, count, clean ? 0 : kOutOfRangeBits);
}

#endif  // RF_DECODE_X86

template <size_t Width>
Kernel kernelFor(DecodeKernel kernel) {
#if RF_DECODE_X86
    if (kernel == DecodeKernel::avx512) return Width == 2 ? decodeTwoAvx512 : decodeThreeAvx512;
    if (kernel == DecodeKernel::avx2) return Width == 2 ? decodeTwoAvx2 : decodeThreeAvx2;
    if (kernel == DecodeKernel::ssse3) return Width == 2 ? decodeTwoSsse3 : decodeThreeSsse3;
#else
    (void)kernel;
#endif
    return decodeScalar<Width>;
}

// Each group checked on its own; one out of range goes to scipDecode, which
// reports it and gives -1, so the message stays the library's one.
void decodeChecked(const char *text, int width, int *values, int count) {
    for (int i = 0; i < count; ++i, text += width) {
        unsigned outside = 0;
        unsigned value = 0;
        for (int k = 0; k < width; ++k) {
            const unsigned offset = static_cast<unsigned char>(text[k] - kEncodedZero);
            outside |= offset;
            value = (value << 6) + offset;
        }
        values[i] = (outside & kOutOfRangeBits) == 0 ? static_cast<int>(value) : scipDecode(text, width);
    }
}

}  // namespace

bool decodeKernelAvailable(DecodeKernel kernel) {
#if RF_DECODE_X86
    __builtin_cpu_init();
    if (kernel == DecodeKernel::avx512)
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f") &&
               __builtin_cpu_supports("avx512bw");
    if (kernel == DecodeKernel::avx2) return __builtin_cpu_supports("avx2");
    if (kernel == DecodeKernel::ssse3) return __builtin_cpu_supports("ssse3");
#endif
    return kernel == DecodeKernel::scalar;
}

// Chosen on first use; an atomic rather than a guarded static, so that a C
// program linking the library needs no C++ runtime for it.
DecodeKernel bestDecodeKernel() {
    static std::atomic<int> chosen{-1};
    int kernel = chosen.load(std::memory_order_relaxed);
    if (kernel < 0) {
        const DecodeKernel best = decodeKernelAvailable(DecodeKernel::avx512)  ? DecodeKernel::avx512
                                  : decodeKernelAvailable(DecodeKernel::avx2)  ? DecodeKernel::avx2
                                  : decodeKernelAvailable(DecodeKernel::ssse3) ? DecodeKernel::ssse3
                                                                               : DecodeKernel::scalar;
        kernel = static_cast<int>(best);
        chosen.store(kernel, std::memory_order_relaxed);
    }
    return static_cast<DecodeKernel>(kernel);
}

void decodeBlockTextWith(DecodeKernel kernel, const char *text, int width, int *values, int count) {
    if (count <= 0) return;
    bool allInRange = false;
    if (width == 2)
        allInRange = kernelFor<2>(kernel)(text, values, count);
    else if (width == 3)
        allInRange = kernelFor<3>(kernel)(text, values, count);
    else {
        for (int i = 0; i < count; ++i, text += width) values[i] = scipDecode(text, width);
        return;
    }
    if (!allInRange) decodeChecked(text, width, values, count);
}

void decodeBlockText(const char *text, int width, int *values, int count) {
    decodeBlockTextWith(bestDecodeKernel(), text, width, values, count);
}

}  // namespace scip

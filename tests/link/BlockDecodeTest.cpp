// Decoding a gathered data block with every kernel this processor runs:
// the values and the console text must be those of scipDecode, group by
// group, whatever the block's length and wherever a bad character lies.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "ConsoleCapture.h"
#include "scip.h"
#include "scipReply.h"

using scip::DecodeKernel;
using testsupport::ConsoleCapture;

namespace {

struct Decoded {
    std::vector<int> values;
    std::string err;
};

// The text in a heap block of exactly its length and the terminator (up to
// which a bad group's message shows the rest), so that AddressSanitizer
// reports a kernel that reads past it.
Decoded decodeWith(DecodeKernel kernel, const std::string &text, int width) {
    const int count = static_cast<int>(text.size()) / width;
    std::vector<char> exact(text.begin(), text.end());
    exact.push_back('\0');
    Decoded d;
    d.values.assign(static_cast<size_t>(count), -7);
    ConsoleCapture console;
    scip::decodeBlockTextWith(kernel, exact.data(), width, d.values.data(), count);
    d.err = console.err();
    return d;
}

// What scipDecode gives for each group on its own.
Decoded reference(const std::string &text, int width) {
    Decoded d;
    ConsoleCapture console;
    for (size_t at = 0; at + static_cast<size_t>(width) <= text.size(); at += static_cast<size_t>(width))
        d.values.push_back(scipDecode(text.c_str() + at, width));
    d.err = console.err();
    return d;
}

std::string inRangeText(size_t length, unsigned seed) {
    std::mt19937 rng(seed);
    std::string text(length, '0');
    for (char &c : text) c = static_cast<char>('0' + rng() % 64);
    return text;
}

std::vector<DecodeKernel> availableKernels() {
    std::vector<DecodeKernel> kernels;
    for (DecodeKernel k : {DecodeKernel::scalar, DecodeKernel::ssse3, DecodeKernel::avx2, DecodeKernel::avx512})
        if (scip::decodeKernelAvailable(k)) kernels.push_back(k);
    return kernels;
}

const char *kernelName(DecodeKernel k) {
    switch (k) {
        case DecodeKernel::avx512: return "avx512";
        case DecodeKernel::avx2: return "avx2";
        case DecodeKernel::ssse3: return "ssse3";
        default: return "scalar";
    }
}

TEST(BlockDecode, TheFastestKernelIsOneThisProcessorRuns) {
    EXPECT_TRUE(scip::decodeKernelAvailable(DecodeKernel::scalar));
    EXPECT_TRUE(scip::decodeKernelAvailable(scip::bestDecodeKernel()));
}

// Every length from empty to past several vector steps, and a whole scan;
// the extremes of the range ('0' and 'o') at both ends of the text.
TEST(BlockDecode, InRangeTextGivesScipDecodesValuesWithEveryKernel) {
    std::vector<size_t> counts;
    for (size_t n = 0; n <= 70; ++n) counts.push_back(n);
    counts.push_back(682);
    for (DecodeKernel kernel : availableKernels()) {
        for (int width : {2, 3}) {
            for (size_t count : counts) {
                std::string text = inRangeText(count * static_cast<size_t>(width), static_cast<unsigned>(count));
                if (!text.empty()) {
                    text.front() = 'o';
                    text.back() = '0';
                }
                const Decoded got = decodeWith(kernel, text, width);
                const Decoded want = reference(text, width);
                EXPECT_EQ(got.values, want.values) << kernelName(kernel) << " width " << width << " count " << count;
                EXPECT_EQ(got.err, "") << kernelName(kernel);
            }
        }
    }
}

// One bad character (just below '0', just above 'o', a line feed, a byte
// with the top bit set) at each place of a text that every kind of step
// covers (wide, narrower, plain): its group is -1 with scipDecode's message,
// the others keep their values.
TEST(BlockDecode, ACharacterOutOfRangeSpoilsOnlyItsGroupWithEveryKernel) {
    const char bad[] = {'/', 'p', '\n', static_cast<char>(0x80), static_cast<char>(0xFF)};
    for (DecodeKernel kernel : availableKernels()) {
        for (int width : {2, 3}) {
            const std::string clean = inRangeText(static_cast<size_t>(width) * 45, 5);
            for (size_t at = 0; at < clean.size(); ++at) {
                for (char c : bad) {
                    std::string text = clean;
                    text[at] = c;
                    const Decoded got = decodeWith(kernel, text, width);
                    const Decoded want = reference(text, width);
                    ASSERT_EQ(got.values, want.values) << kernelName(kernel) << " width " << width << " at " << at;
                    ASSERT_EQ(got.err, want.err) << kernelName(kernel) << " width " << width << " at " << at;
                    ASSERT_EQ(got.values[at / static_cast<size_t>(width)], -1);
                }
            }
        }
    }
}

// Other widths decode group by group through scipDecode, as before.
TEST(BlockDecode, OtherWidthsDecodeLikeScipDecode) {
    const std::string text = "1Dh10oooo0" "0" "9";
    for (int width : {1, 4}) {
        const Decoded got = decodeWith(scip::bestDecodeKernel(), text.substr(0, text.size() / width * width), width);
        const Decoded want = reference(text.substr(0, text.size() / width * width), width);
        EXPECT_EQ(got.values, want.values) << width;
        EXPECT_EQ(got.err, want.err) << width;
    }
}

}  // namespace

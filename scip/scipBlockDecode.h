// Decoding a gathered data block: groups of two or three six-bit characters
// into values (not installed). The work of every scan goes through here, so
// on x86 it runs on vector instructions (SSSE3, AVX2 or AVX-512, as far as
// the processor has them), chosen once at run time;
// elsewhere, and for other widths, it is plain code. Every kernel gives the
// same values.
#ifndef RANGEFINDER_SCIP_BLOCK_DECODE_H
#define RANGEFINDER_SCIP_BLOCK_DECODE_H

namespace scip {

enum class DecodeKernel {
    scalar,
    ssse3,
    avx2,
    avx512
};

// Whether this processor runs the kernel (scalar always).
bool decodeKernelAvailable(DecodeKernel kernel);
// The fastest kernel this processor runs.
DecodeKernel bestDecodeKernel();

// Decodes `count` groups of `width` characters of a gathered text into
// values; a group with a character out of range is -1, with scipDecode's
// message, which shows the text from that character to its terminator. The
// text must hold width × count characters and end there; only a bad group's
// message reads on to the terminator.
void decodeBlockText(const char *text, int width, int *values, int count);
// The same with a kernel of the caller's choice, which must be available.
void decodeBlockTextWith(DecodeKernel kernel, const char *text, int width, int *values, int count);

}  // namespace scip

#endif

/*
 * Turns a chunk's records into their stored form and back. Writing picks the codec by enum, and
 * compress() returns false when the plain bytes are to be stored instead; reading picks it by the
 * chunk's own name and throws FormatError when the data do not fit the stated size. Two build
 * macros decide which codecs exist, and a codec left out is refused at run time. No state is kept
 * between calls.
 */
#include "Compression.h"

#include "Bytes.h"
#include "McapFormat.h"

#ifdef RF_HAVE_ZSTD
#include <zstd.h>
#endif
#ifdef RF_HAVE_LZ4
#include <lz4frame.h>
#endif

#include <cstring>

namespace mcap {

namespace {

// Fast levels: a recording is written as the sensor measures, on the same
// processor; these still shrink the text of the scans several times.
constexpr int kZstdLevel = 1;

}  // namespace

const char *compressionName(Compression compression) {
    switch (compression) {
        case Compression::None: return kCompressionNone;
        case Compression::Zstd: return kCompressionZstd;
        case Compression::Lz4: return kCompressionLz4;
    }
    return kCompressionNone;
}

bool compressionBuiltIn(Compression compression) {
    switch (compression) {
        case Compression::None: return true;
#ifdef RF_HAVE_ZSTD
        case Compression::Zstd: return true;
#endif
#ifdef RF_HAVE_LZ4
        case Compression::Lz4: return true;
#endif
        // Takes in a codec whose case the build macros left out.
        default: return false;
    }
}

Compression defaultCompression() {
    if (compressionBuiltIn(Compression::Zstd)) return Compression::Zstd;
    if (compressionBuiltIn(Compression::Lz4)) return Compression::Lz4;
    return Compression::None;
}

bool compressionNamed(const std::string &name, Compression &compression) {
    // The command line has its own word for no compression, apart from kCompressionNone; an
    // unknown name leaves compression untouched.
    if (name == "none") compression = Compression::None;
    else if (name == kCompressionZstd) compression = Compression::Zstd;
    else if (name == kCompressionLz4) compression = Compression::Lz4;
    else return false;
    return true;
}

bool compress(Compression compression, const uint8_t *in, size_t size, std::vector<uint8_t> &out) {
    switch (compression) {
        case Compression::None: return false;
        case Compression::Zstd: {
#ifdef RF_HAVE_ZSTD
            out.resize(ZSTD_compressBound(size));
            const size_t n = ZSTD_compress(out.data(), out.size(), in, size, kZstdLevel);
            // A tie is refused too: 1000 bytes that compress to 1000 give false, to 999 true.
            // After false, out may already be resized and holds nothing to store, so the caller
            // has to use the input itself.
            if (ZSTD_isError(n) || n >= size) return false;
            out.resize(n);
            return true;
#else
            return false;
#endif
        }
        case Compression::Lz4: {
#ifdef RF_HAVE_LZ4
            LZ4F_preferences_t preferences;
            std::memset(&preferences, 0, sizeof preferences);
            // Puts the content size into the frame's header; the zeroed rest selects the library's
            // defaults.
            preferences.frameInfo.contentSize = size;
            out.resize(LZ4F_compressFrameBound(size, &preferences));
            const size_t n = LZ4F_compressFrame(out.data(), out.size(), in, size, &preferences);
            if (LZ4F_isError(n) || n >= size) return false;
            out.resize(n);
            return true;
#else
            return false;
#endif
        }
    }
    return false;
}

void decompress(const std::string &name, const uint8_t *in, size_t size, uint64_t uncompressedSize,
                std::vector<uint8_t> &out) {
    if (name == kCompressionNone) {
        if (size != uncompressedSize) throw FormatError("an uncompressed chunk's size differs from its records'");
        out.assign(in, in + size);
        return;
    }
#ifdef RF_HAVE_ZSTD
    if (name == kCompressionZstd) {
        // The size the frame gives, where it gives one, is checked before
        // that much memory is taken.
        const unsigned long long claimed = ZSTD_getFrameContentSize(in, size);
        if (claimed == ZSTD_CONTENTSIZE_ERROR || (claimed != ZSTD_CONTENTSIZE_UNKNOWN && claimed != uncompressedSize))
            throw FormatError("a zstd chunk's frame does not hold the size the chunk gives");
        out.resize(static_cast<size_t>(uncompressedSize));
        // The size of out is the limit, so a frame of unstated size that holds more fails as an
        // error, and one that holds less is caught by the comparison below.
        const size_t n = ZSTD_decompress(out.data(), out.size(), in, size);
        if (ZSTD_isError(n)) throw FormatError(std::string("a zstd chunk does not decompress: ") + ZSTD_getErrorName(n));
        if (n != uncompressedSize) throw FormatError("a zstd chunk decompresses to another size than it gives");
        return;
    }
#endif
#ifdef RF_HAVE_LZ4
    if (name == kCompressionLz4) {
        out.resize(static_cast<size_t>(uncompressedSize));
        LZ4F_dctx *context = nullptr;
        if (LZ4F_isError(LZ4F_createDecompressionContext(&context, LZ4F_VERSION)))
            throw FormatError("no lz4 decompression context");
        // hint starts at 1 only to enter the loop; after that it is the library's result, 0 once
        // the frame is fully decoded.
        size_t written = 0, read = 0, hint = 1;
        while (hint != 0 && read < size) {
            // Both sizes go in as the room and input left and come back as the bytes written and
            // consumed, since one call may do only part of the frame.
            size_t outSize = out.size() - written, inSize = size - read;
            hint = LZ4F_decompress(context, out.data() + written, &outSize, in + read, &inSize, nullptr);
            if (LZ4F_isError(hint)) {
                LZ4F_freeDecompressionContext(context);
                throw FormatError(std::string("an lz4 chunk does not decompress: ") + LZ4F_getErrorName(hint));
            }
            written += outSize;
            read += inSize;
            if (outSize == 0 && inSize == 0) break;  // no progress: the frame is cut
        }
        LZ4F_freeDecompressionContext(context);
        // A cut frame, or one with more data than out can hold, leaves hint nonzero; a complete
        // frame with too little data leaves written short.
        if (hint != 0 || written != uncompressedSize)
            throw FormatError("an lz4 chunk decompresses to another size than it gives");
        return;
    }
#endif
    throw FormatError("a chunk is compressed with '" + name + "', which this build cannot read");
}

}  // namespace mcap

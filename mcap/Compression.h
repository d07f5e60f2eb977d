// Chunk compression: zstd and lz4 (its frame format, as MCAP has it), each
// where its Debian library was found at build time.
#ifndef RANGEFINDER_MCAP_COMPRESSION_H
#define RANGEFINDER_MCAP_COMPRESSION_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace mcap {

enum class Compression {
    None,
    Zstd,
    Lz4
};

// The format's name of each ("", "zstd", "lz4").
const char *compressionName(Compression compression);
bool compressionBuiltIn(Compression compression);
// zstd where built in, else lz4 where built in, else none.
Compression defaultCompression();
// By its name on the command line: "none", "zstd" or "lz4"; false for others.
bool compressionNamed(const std::string &name, Compression &compression);

// `in` compressed into `out` (replacing what it held); false when the result
// would be no smaller, so that the chunk is better stored as it is.
bool compress(Compression compression, const uint8_t *in, size_t size, std::vector<uint8_t> &out);

// A chunk's records, compressed as `name` says, into `out` of exactly
// `uncompressedSize` bytes; FormatError for an unknown or unbuilt
// compression and for data that do not decompress to that size.
void decompress(const std::string &name, const uint8_t *in, size_t size, uint64_t uncompressedSize,
                std::vector<uint8_t> &out);

}  // namespace mcap

#endif

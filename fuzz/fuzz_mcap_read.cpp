// The MCAP reader on any bytes, as a recording file cut, damaged or forged
// would give them: it hands over only what lies in the file, accounts for
// every message and byte it read, and refuses the rest with a FormatError,
// without reading out of bounds or taking memory beyond its bound.
#include <McapReader.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;  // fmemopen() refuses an empty buffer
    FILE *in = fmemopen(const_cast<uint8_t *>(data), size, "rb");
    if (in == nullptr) return 0;
    uint64_t messages = 0;
    uint8_t seen = 0;
    mcap::ReadHandlers handlers;
    handlers.message = [&](const mcap::MessageRecord &m) {
        ++messages;
        for (size_t i = 0; i < m.size; ++i) seen ^= m.data[i];  // every byte handed over is readable
    };
    handlers.schema = [&](const mcap::SchemaRecord &s) { seen ^= static_cast<uint8_t>(s.data.size()); };
    try {
        const mcap::ReadResult result = mcap::readStream(in, handlers);
        if (result.messages != messages || result.bytesRead > size) abort();
        if (result.complete && result.bytesRead < 2 * 8) abort();  // both magics at least
    } catch (const mcap::FormatError &) {
    }
    fclose(in);
    asm volatile("" : : "r"(seen));  // keeps the reads
    return 0;
}

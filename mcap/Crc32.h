// The CRC-32 that the MCAP format uses for its chunks, its data section and
// its summary (the reflected polynomial 0xEDB88320, as zlib's), computed a
// piece at a time.
#ifndef RANGEFINDER_MCAP_CRC32_H
#define RANGEFINDER_MCAP_CRC32_H

#include <cstddef>
#include <cstdint>

namespace mcap {

class Crc32 {
public:
    void update(const void *data, size_t size);
    uint32_t value() const { return ~state_; }
    void reset() { state_ = 0xFFFFFFFFu; }

    static uint32_t of(const void *data, size_t size) {
        Crc32 crc;
        crc.update(data, size);
        return crc.value();
    }

private:
    uint32_t state_ = 0xFFFFFFFFu;
};

}  // namespace mcap

#endif

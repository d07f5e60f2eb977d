/*
 * Computes a CRC-32 through lookup tables built at compile time, eight bytes a round on
 * little-endian machines and singly for the rest, with the state carried from call to call.
 */
#include "Crc32.h"

#include <array>
#include <cstring>

namespace mcap {

namespace {

// Eight tables, so that the loop takes eight bytes a round ("slicing by
// eight"): the recording checks every byte it writes twice.
using Tables = std::array<std::array<uint32_t, 256>, 8>;

constexpr Tables makeTables() {
    Tables t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        // For i = 0x80, seven plain shifts give 1 and the eighth gives 0xEDB88320.
        for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        t[0][i] = c;
    }
    // t[s][i] stands for byte i followed by s zero bytes, so each table builds on the one before.
    for (uint32_t i = 0; i < 256; ++i)
        for (size_t s = 1; s < 8; ++s) t[s][i] = (t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xFF];
    return t;
}

constexpr Tables kTables = makeTables();

}  // namespace

void Crc32::update(const void *data, size_t size) {
    const auto *p = static_cast<const uint8_t *>(data);
    uint32_t c = state_;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    while (size >= 8) {
        uint32_t low, high;
        std::memcpy(&low, p, 4);
        std::memcpy(&high, p + 4, 4);
        // The earliest byte has seven after it in the round, hence table 7; the last uses table 0.
        low ^= c;
        c = kTables[7][low & 0xFF] ^ kTables[6][(low >> 8) & 0xFF] ^ kTables[5][(low >> 16) & 0xFF] ^
            kTables[4][low >> 24] ^ kTables[3][high & 0xFF] ^ kTables[2][(high >> 8) & 0xFF] ^
            kTables[1][(high >> 16) & 0xFF] ^ kTables[0][high >> 24];
        p += 8;
        size -= 8;
    }
#endif
    while (size-- > 0) c = (c >> 8) ^ kTables[0][(c ^ *p++) & 0xFF];
    state_ = c;
}

}  // namespace mcap

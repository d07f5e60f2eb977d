/*
 * Builds laser and image values from fixed formulas, so every run marshals the same content.
 */
#include "Payloads.h"

namespace bench {

std::unique_ptr<Laserdata> filledLaserdata() {
    auto value = std::make_unique<Laserdata>();
    value->tm.sec = 1700000000u;
    value->tm.nsec = 123456789u;
    for (int i = 0; i < 720; ++i) {
        // Multiples of 1/4 and 1/8 are exact in a double.
        value->data.scan_x[i] = 0.25 * i + 1.0;
        value->data.scan_y[i] = -0.125 * i - 2.0;
    }
    return value;
}

std::unique_ptr<Imagedata> filledImagedata() {
    auto value = std::make_unique<Imagedata>();
    value->tm.sec = 1700000000u;
    value->tm.nsec = 987654321u;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 240; ++j)
            for (int k = 0; k < 320; ++k) {
                // The mask keeps each char within 0 to 127, whether char is signed or not: at i=2,
                // j=239, k=319 the sum 2054 becomes 6.
                value->data.gazou_L[i][j][k] = static_cast<char>((i * 31 + j * 7 + k) & 0x7F);
                value->data.gazou_R[i][j][k] = static_cast<char>((i * 17 + j * 3 + k * 5) & 0x7F);
            }
    return value;
}

}  // namespace bench

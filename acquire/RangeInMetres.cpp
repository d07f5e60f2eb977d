/*
 * Turns a raw value into metres, sorting out error codes before the limits.
 */
#include "RangeInMetres.h"

#include "Scan.h"

#include <limits>

namespace cli {

float rangeInMetres(int millimetres, double rangeMinMetres, double rangeMaxMetres) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    // Must precede the next test, which would make 0 a NaN.
    if (millimetres == 0) return inf;
    if (millimetres < SCIP_RANGE_ERROR_BELOW) return std::numeric_limits<float>::quiet_NaN();
    const double metres = millimetres / 1000.0;
    if (metres < rangeMinMetres) return -inf;
    if (metres > rangeMaxMetres) return inf;
    return static_cast<float>(metres);
}

// Each character carries 6 bits: 3 give 18, 2 give 12.
int largestRangeMm(int chars) { return chars >= 3 ? (1 << 18) - 1 : (1 << 12) - 1; }

}  // namespace cli

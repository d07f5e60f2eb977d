/*
 * Places one scan value as an angle and a point.
 */
#include "Scan.h"

#include <scip.h>

#include <cmath>

namespace cli {

Point pointOf(const Scan &scan, int position) {
    Point p;
    p.step = id2step(scan.first, scan.group, position);
    p.rad = step2rad(p.step);
    p.deg = p.rad * 180.0 / M_PI;
    p.range = scan.ranges[position];
    p.x = p.range * std::cos(p.rad);
    p.y = p.range * std::sin(p.rad);
    // Error codes go through the sums above too, so x and y count only when this is true.
    p.valid = p.range >= SCIP_RANGE_ERROR_BELOW;
    return p;
}

}  // namespace cli

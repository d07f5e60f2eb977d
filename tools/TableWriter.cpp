/*
 * Prints one scan as text: summary lines marked with #, a line of column titles, the rows and a
 * closing blank line. Both passes convert values through pointOf. The summary covers the whole
 * scan even when the table shows only some of it, and invalid values, left out of the summary's
 * extremes, still get rows.
 */
#include "ScanWriters.h"

namespace cli {

namespace {

void writeSummary(FILE *out, const Scan &scan) {
    int valid = 0;
    Point nearest{}, farthest{};
    for (int i = 0; i < static_cast<int>(scan.ranges.size()); ++i) {
        Point p = pointOf(scan, i);
        if (!p.valid) continue;
        // The first valid point seeds both extremes, as the zeroed nearest would otherwise beat
        // every real range. On a tie the earlier point stays.
        if (valid == 0 || p.range < nearest.range) nearest = p;
        if (valid == 0 || p.range > farthest.range) farthest = p;
        ++valid;
    }
    fprintf(out, "# scan %d (SCIP%d): %zu values, steps %d to %d, grouping %d, %d characters a value\n", scan.index,
            scan.protocol, scan.ranges.size(), scan.first, scan.last, scan.group, scan.chars);
    fprintf(out, "# host time %.6f s since the Epoch\n", scan.hostTime);
    if (scan.protocol == 2)
        fprintf(out, "# sequence %llu, sensor time %llu ms, arrived %.6f s since the Epoch\n", scan.sequence,
                scan.sensorTime, scan.arrivalTime);
    else
        fprintf(out, "# sequence %llu, arrived %.6f s since the Epoch\n", scan.sequence, scan.arrivalTime);
    if (valid == 0) {
        fprintf(out, "# no valid range in this scan\n");
        return;
    }
    fprintf(out, "# %d valid; nearest %d mm at %.1f deg, farthest %d mm at %.1f deg\n", valid, nearest.range,
            nearest.deg, farthest.range, farthest.deg);
}

}  // namespace

void writeTable(FILE *out, const Scan &scan, int every) {
    writeSummary(out, scan);
    if (every > 1) fprintf(out, "# one value in %d shown\n", every);
    fprintf(out, "%6s %11s %10s %10s %10s %10s\n", "step", "angle/rad", "angle/deg", "range/mm", "x/mm", "y/mm");
    // every must be at least 1, or the loop would not advance; 3 over ten values shows positions
    // 0, 3, 6 and 9.
    for (int i = 0; i < static_cast<int>(scan.ranges.size()); i += every) {
        Point p = pointOf(scan, i);
        fprintf(out, "%6d %11.6f %10.2f %10d %10.1f %10.1f\n", p.step, p.rad, p.deg, p.range, p.x, p.y);
    }
    fputc('\n', out);
}

}  // namespace cli

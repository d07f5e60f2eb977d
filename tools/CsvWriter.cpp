#include "ScanWriters.h"

namespace cli {

void writeCsv(FILE *out, const std::vector<Scan> &scans) {
    fputs("scan,step,angle_rad,angle_deg,range_mm,x_mm,y_mm\n", out);
    for (const Scan &scan : scans) {
        for (int i = 0; i < static_cast<int>(scan.ranges.size()); ++i) {
            Point p = pointOf(scan, i);
            fprintf(out, "%d,%d,%.9f,%.6f,%d,%.3f,%.3f\n", scan.index, p.step, p.rad, p.deg, p.range,
                    p.x, p.y);
        }
    }
}

}  // namespace cli

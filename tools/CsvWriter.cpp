/*
 * Writes a scan as CSV, one row per range; the ten values in each row follow the header's column
 * order, so change both together.
 */
#include "ScanWriters.h"

namespace cli {

void writeCsvHeader(FILE *out) {
    fputs("scan,step,angle_rad,angle_deg,range_mm,x_mm,y_mm,sequence,sensor_time_ms,host_time\n", out);
}

void writeCsv(FILE *out, const Scan &scan) {
    for (int i = 0; i < static_cast<int>(scan.ranges.size()); ++i) {
        Point p = pointOf(scan, i);
        fprintf(out, "%d,%d,%.9f,%.6f,%d,%.3f,%.3f,%llu,%llu,%.6f\n", scan.index, p.step, p.rad, p.deg, p.range, p.x,
                p.y, scan.sequence, scan.sensorTime, scan.hostTime);
    }
}

}  // namespace cli

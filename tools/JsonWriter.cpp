#include "ScanWriters.h"

namespace cli {

void writeJson(FILE *out, const std::vector<Scan> &scans) {
    for (const Scan &scan : scans) {
        fprintf(out,
                "{\"scan\":%d,\"protocol\":%d,\"host_time\":%.6f,\"first\":%d,\"last\":%d,"
                "\"group\":%d,\"chars\":%d,\"points\":[",
                scan.index, scan.protocol, scan.hostTime, scan.first, scan.last, scan.group, scan.chars);
        for (int i = 0; i < static_cast<int>(scan.ranges.size()); ++i) {
            Point p = pointOf(scan, i);
            fprintf(out, "%s{\"step\":%d,\"rad\":%.9f,\"deg\":%.6f,\"range\":%d,\"x\":%.3f,\"y\":%.3f}",
                    i == 0 ? "" : ",", p.step, p.rad, p.deg, p.range, p.x, p.y);
        }
        fputs("]}\n", out);
    }
}

}  // namespace cli

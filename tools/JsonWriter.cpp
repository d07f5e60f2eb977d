/*
 * Writes a scan as one line of JSON: its header fields, then a computed point for each range. The
 * header part is a function of its own so that other records can start with the same fields.
 */
#include "ScanWriters.h"

namespace cli {

// Gives the fields without braces, for the caller to enclose. Text that doesn't fit the buffer
// yields an empty string, never a field cut in the middle.
std::string scanFieldsJson(const Scan &scan) {
    char text[384];
    const int n = snprintf(text, sizeof text,
                           "\"scan\":%d,\"protocol\":%d,\"sequence\":%llu,\"sensor_time_ms\":%llu,\"host_time\":%.6f,"
                           "\"arrival_time\":%.6f,\"first\":%d,\"last\":%d,\"group\":%d,\"chars\":%d",
                           scan.index, scan.protocol, scan.sequence, scan.sensorTime, scan.hostTime,
                           scan.arrivalTime, scan.first, scan.last, scan.group, scan.chars);
    return std::string(text, n > 0 && static_cast<size_t>(n) < sizeof text ? static_cast<size_t>(n) : 0);
}

void writeJson(FILE *out, const Scan &scan) {
    fprintf(out, "{%s,\"points\":[", scanFieldsJson(scan).c_str());
    for (int i = 0; i < static_cast<int>(scan.ranges.size()); ++i) {
        Point p = pointOf(scan, i);
        // The comma goes before each point but the first, so an empty scan gives a valid empty
        // array.
        fprintf(out, "%s{\"step\":%d,\"rad\":%.9f,\"deg\":%.6f,\"range\":%d,\"x\":%.3f,\"y\":%.3f}", i == 0 ? "" : ",",
                p.step, p.rad, p.deg, p.range, p.x, p.y);
    }
    fputs("]}\n", out);
}

}  // namespace cli

/*
 * Draws scans as an SVG picture seen from above. The farthest valid range of all scans sets the
 * ring spacing, and the outermost ring sets the one scale by which every millimetre becomes
 * pixels. The parts are then written from back to front, since SVG paints later elements over
 * earlier ones: shaded space, rings, limits, sensor and finally the dots. Title, shaded area and
 * limits come from the first scan alone.
 */
#include "ScanWriters.h"

#include <algorithm>
#include <cmath>

namespace cli {

namespace {

constexpr double kWidth = 900, kHeight = 960;
// The outermost ring spans 80 to 920 pixels from top to bottom, which leaves room for the title
// line above and the caption below.
constexpr double kCentreX = kWidth / 2, kCentreY = 500;
constexpr double kPictureRadius = 420;  // pixels from the sensor to the outermost ring
const char *const kScanColours[] = {"#d62728", "#1f77b4", "#2ca02c", "#9467bd", "#ff7f0e", "#8c564b"};

// Range rings every `spacing` millimetres out to `outer`.
struct Rings {
    double spacing;
    double outer;
};

// The outer ring is the farthest range rounded up to a whole spacing: 4200 mm gives rings every
// 1000 out to 5000. With no valid range, `outer` is still one spacing, 500, so the scale never
// divides by zero.
Rings ringsFor(int farthest) {
    double spacing = farthest <= 3000 ? 500 : farthest <= 12000 ? 1000 : 5000;
    double outer = std::max(spacing, std::ceil(farthest / spacing) * spacing);
    return {spacing, outer};
}

// Sensor coordinates (x ahead, y left, mm) to the picture's pixels: ahead is up.
struct Projection {
    double scale;
    // Both axes are subtracted, as left means a smaller x in the picture and ahead a smaller y. At
    // 0.084 pixels per millimetre, a point 1000 ahead and 500 left lands at 408, 416.
    double px(double y) const { return kCentreX - y * scale; }
    double py(double x) const { return kCentreY - x * scale; }
};

// Values below SCIP_RANGE_ERROR_BELOW are not distances and must not set the scale; the result is
// 0 when nothing else is there.
int farthestValid(const std::vector<Scan> &scans) {
    int farthest = 0;
    for (const Scan &scan : scans)
        for (int range : scan.ranges)
            if (range >= SCIP_RANGE_ERROR_BELOW) farthest = std::max(farthest, range);
    return farthest;
}

void writeHeader(FILE *out, const std::vector<Scan> &scans) {
    fprintf(out,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" "
            "viewBox=\"0 0 %.0f %.0f\">\n"
            "<title>rangefinder scan, seen from above</title>\n"
            "<style>\n"
            "  text { font-family: sans-serif; fill: #555; }\n"
            "  .ring { fill: none; stroke: #c8c8c8; stroke-width: 1; }\n"
            "  .limit { stroke: #c8c8c8; stroke-width: 1; stroke-dasharray: 6 4; }\n"
            "  .heading { stroke: #555; stroke-width: 2; }\n"
            "  .free { fill: #e8f0fb; stroke: none; }\n"
            "  .sensor { fill: #333; }\n"
            "</style>\n"
            "<rect width=\"100%%\" height=\"100%%\" fill=\"white\"/>\n",
            kWidth, kHeight, kWidth, kHeight);
    // Needs at least one scan, which writeSvg() ensures by returning early.
    const Scan &first = scans.front();
    fprintf(out,
            "<text x=\"20\" y=\"30\" font-size=\"18\">%zu scan%s (SCIP%d), steps %d to %d, "
            "grouping %d, seen from above; the sensor looks up</text>\n",
            scans.size(), scans.size() == 1 ? "" : "s", first.protocol, first.first, first.last, first.group);
}

// The free space the first scan saw: the area between the sensor and its echoes.
void writeFreeSpace(FILE *out, const Scan &scan, const Projection &at) {
    fprintf(out, "<path class=\"free\" d=\"M%.1f %.1f", at.px(0), at.py(0));
    for (int i = 0; i < static_cast<int>(scan.ranges.size()); ++i) {
        Point p = pointOf(scan, i);
        // Invalid values are skipped, so the outline runs straight between their valid neighbours;
        // the closing Z leads back to the sensor.
        if (p.valid) fprintf(out, " L%.1f %.1f", at.px(p.y), at.py(p.x));
    }
    fputs(" Z\"/>\n", out);
}

void writeRings(FILE *out, const Rings &rings, const Projection &at) {
    // The half millimetre keeps the outermost ring in the loop should the sum land slightly above
    // `outer`.
    for (double r = rings.spacing; r <= rings.outer + 0.5; r += rings.spacing) {
        double pixels = r * at.scale;
        fprintf(out, "<circle class=\"ring\" cx=\"%.1f\" cy=\"%.1f\" r=\"%.1f\"/>\n", kCentreX, kCentreY, pixels);
        // The factor 0.7071 is the sine and cosine of 45 degrees, so each label sits just outside
        // its ring at the upper right; 500 mm reads "0.5 m".
        fprintf(out, "<text x=\"%.1f\" y=\"%.1f\" font-size=\"13\">%g m</text>\n", kCentreX + pixels * 0.7071 + 4,
                kCentreY - pixels * 0.7071 - 4, r / 1000.0);
    }
}

// Dashed lines along the first and last step of the scan: the field of view.
void writeLimits(FILE *out, const Scan &scan, const Rings &rings, const Projection &at) {
    // Needs at least one value, or the second position would be -1. Only the angle of each point
    // is used, so a limit is drawn even where its value is invalid.
    for (int position : {0, static_cast<int>(scan.ranges.size()) - 1}) {
        Point p = pointOf(scan, position);
        fprintf(out, "<line class=\"limit\" x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\"/>\n", at.px(0), at.py(0),
                at.px(rings.outer * std::sin(p.rad)), at.py(rings.outer * std::cos(p.rad)));
    }
}

void writeSensor(FILE *out, const Rings &rings, const Projection &at) {
    // The arrow ends at four fifths of the first ring, so it grows and shrinks with the scale; the
    // lower-case l in the path below draws its head relative to the tip.
    double tip = at.py(rings.spacing * 0.8);
    fprintf(out, "<line class=\"heading\" x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\"/>\n", kCentreX, kCentreY,
            kCentreX, tip);
    fprintf(out, "<path class=\"sensor\" d=\"M%.1f %.1f l-6 12 l12 0 Z\"/>\n", kCentreX, tip - 2);
    fprintf(out, "<text x=\"%.1f\" y=\"%.1f\" font-size=\"13\">heading</text>\n", kCentreX + 8, tip + 10);
    fprintf(out, "<circle class=\"sensor\" cx=\"%.1f\" cy=\"%.1f\" r=\"6\"/>\n", kCentreX, kCentreY);
    fprintf(out, "<text x=\"%.1f\" y=\"%.1f\" font-size=\"13\">sensor</text>\n", kCentreX + 10, kCentreY + 18);
}

void writePoints(FILE *out, const Scan &scan, const Projection &at) {
    const size_t colours = sizeof kScanColours / sizeof kScanColours[0];
    // The colours repeat after six scans: index 6 is drawn like index 0.
    fprintf(out, "<g class=\"scan\" data-scan=\"%d\" fill=\"%s\">\n", scan.index, kScanColours[scan.index % colours]);
    for (int i = 0; i < static_cast<int>(scan.ranges.size()); ++i) {
        Point p = pointOf(scan, i);
        if (!p.valid) continue;
        fprintf(out, "<circle class=\"point\" cx=\"%.1f\" cy=\"%.1f\" r=\"2.2\"/>\n", at.px(p.y), at.py(p.x));
    }
    fputs("</g>\n", out);
}

}  // namespace

void writeSvg(FILE *out, const std::vector<Scan> &scans) {
    // Without scans nothing is written, not even an empty picture.
    if (scans.empty()) return;
    Rings rings = ringsFor(farthestValid(scans));
    Projection at{kPictureRadius / rings.outer};
    writeHeader(out, scans);
    writeFreeSpace(out, scans.front(), at);
    writeRings(out, rings, at);
    if (!scans.front().ranges.empty()) writeLimits(out, scans.front(), rings, at);
    writeSensor(out, rings, at);
    for (const Scan &scan : scans) writePoints(out, scan, at);
    fprintf(out,
            "<text x=\"20\" y=\"%.0f\" font-size=\"13\">rings every %g m; one dot per measured "
            "range; shaded: the space the first scan saw free</text>\n",
            kHeight - 20, rings.spacing / 1000.0);
    fputs("</svg>\n", out);
}

}  // namespace cli

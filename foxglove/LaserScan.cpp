/*
 * Writes a scan as one foxglove.LaserScan JSON object, appending text straight to the caller's
 * string. appendLaserScanJson() takes the stamp from timeOf() and the bearings from the scan's
 * step numbers, and leaves the digits to three small helpers. The schema text describes the same
 * object, so a field changed in one has to change in the other.
 */
#include "LaserScan.h"

#include <scip.h>

#include <charconv>
#include <cmath>
#include <cstdio>

namespace foxglove {

const char kLaserScanSchemaName[] = "foxglove.LaserScan";
const char kDefaultFrameId[] = "laser";

// Built on the first call and kept until the program ends, so callers may hold on to the
// reference.
const std::string &laserScanJsonSchema() {
    static const std::string schema = R"schema({
  "title": "foxglove.LaserScan",
  "description": "A single scan from a planar laser range finder",
  "type": "object",
  "properties": {
    "timestamp": {
      "type": "object",
      "description": "When the sensor took the scan",
      "properties": {
        "sec": {"type": "integer", "minimum": 0},
        "nsec": {"type": "integer", "minimum": 0, "maximum": 999999999}
      }
    },
    "frame_id": {"type": "string", "description": "Frame of reference"},
    "pose": {
      "type": "object",
      "description": "Origin of the scan in its frame; bearings turn counterclockwise about z from +x",
      "properties": {
        "position": {
          "type": "object",
          "properties": {"x": {"type": "number"}, "y": {"type": "number"}, "z": {"type": "number"}}
        },
        "orientation": {
          "type": "object",
          "properties": {
            "x": {"type": "number"}, "y": {"type": "number"}, "z": {"type": "number"}, "w": {"type": "number"}
          }
        }
      }
    },
    "start_angle": {"type": "number", "description": "Bearing of the first range, radians"},
    "end_angle": {"type": "number", "description": "Bearing of the last range, radians"},
    "ranges": {
      "type": "array",
      "items": {"type": "number"},
      "description": "Distances in metres at equally spaced bearings from start_angle to end_angle"
    },
    "intensities": {"type": "array", "items": {"type": "number"}, "description": "Intensity of each range"}
  }
}
)schema";
    return schema;
}

Time timeOf(double seconds) {
    Time t;
    // Written as a negation so that NaN, too, gives 0 and does not reach the conversions below.
    if (!(seconds > 0)) return t;
    double whole = std::floor(seconds);
    long long nsec = std::llround((seconds - whole) * 1e9);
    // Rounding can reach a full second: 1.9999999999 gives 1 and 1000000000, which becomes 2 and 0
    // and so keeps to the schema's maximum of 999999999.
    if (nsec >= 1000000000) {
        whole += 1;
        nsec -= 1000000000;
    }
    t.sec = static_cast<uint64_t>(whole);
    t.nsec = static_cast<uint32_t>(nsec);
    return t;
}

namespace {

void appendNumber(std::string &out, unsigned long long value) {
    // A 64-bit value has at most 20 digits, so to_chars has room; it writes no terminator, hence
    // the end pointer.
    char text[24];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    out.append(text, end);
}

// Millimetres as metres, exactly: "1.234", "0.020"; error codes as 0.
void appendMetres(std::string &out, int mm) {
    if (mm < SCIP_RANGE_ERROR_BELOW) {
        out.push_back('0');
        return;
    }
    // Whole-number arithmetic keeps every digit: 1234 gives 1 and a rest of 234, then the digits
    // 2, 3 and 4; 20 gives 0 and ".020".
    appendNumber(out, static_cast<unsigned>(mm / 1000));
    const int rest = mm % 1000;
    const char fraction[4] = {'.', static_cast<char>('0' + rest / 100), static_cast<char>('0' + rest / 10 % 10),
                              static_cast<char>('0' + rest % 10)};
    out.append(fraction, 4);
}

void appendAngle(std::string &out, double rad) {
    char text[32];
    const int n = snprintf(text, sizeof text, "%.9f", rad);
    out.append(text, static_cast<size_t>(n));
}

}  // namespace

void appendLaserScanJson(std::string &out, const cli::Scan &scan, const std::string &frameId) {
    const Time stamp = timeOf(scan.hostTime);
    const int count = static_cast<int>(scan.ranges.size());
    out += "{\"timestamp\":{\"sec\":";
    appendNumber(out, stamp.sec);
    out += ",\"nsec\":";
    appendNumber(out, stamp.nsec);
    out += "},\"frame_id\":\"";
    // Frame names are plain identifiers; anything JSON would need escaped
    // is left out rather than written broken.
    for (char c : frameId)
        if (c != '"' && c != '\\' && static_cast<unsigned char>(c) >= 0x20) out.push_back(c);
    // The identity pose: w is 1 because a quaternion of four zeros is no rotation.
    out += "\",\"pose\":{\"position\":{\"x\":0,\"y\":0,\"z\":0},\"orientation\":{\"x\":0,\"y\":0,\"z\":0,\"w\":1}}";
    out += ",\"start_angle\":";
    appendAngle(out, step2rad(scan.first));
    out += ",\"end_angle\":";
    // The last of 682 ranges has index 681; an empty scan uses index 0, as -1 would name a step
    // before the first.
    appendAngle(out, step2rad(id2step(scan.first, scan.group, count > 0 ? count - 1 : 0)));
    out += ",\"ranges\":[";
    for (int i = 0; i < count; ++i) {
        if (i > 0) out.push_back(',');
        // Error codes become 0 instead of being skipped, since a range's place in the list gives
        // its bearing.
        appendMetres(out, scan.ranges[i]);
    }
    out += "],\"intensities\":[]}";
}

}  // namespace foxglove

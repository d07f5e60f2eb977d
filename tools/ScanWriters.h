// The output formats of "rangefinder scan". The text formats write one scan
// at a time, as it arrives; the picture needs them all.
#ifndef RANGEFINDER_TOOLS_SCANWRITERS_H
#define RANGEFINDER_TOOLS_SCANWRITERS_H

#include <Scan.h>

#include <cstdio>
#include <string>
#include <vector>

namespace cli {

// A summary and a row per value; `every` above 1 shows only every so many
// rows (the first row, then every `every`-th after it).
void writeTable(FILE *out, const Scan &scan, int every);
// The header row, once before the first scan; then one row per value.
void writeCsvHeader(FILE *out);
void writeCsv(FILE *out, const Scan &scan);
// One JSON object, one line.
void writeJson(FILE *out, const Scan &scan);
// The fields that describe a scan in its JSON object, before its values:
// "scan":0,"protocol":2,... up to "chars" (no braces), for every record
// that carries them.
std::string scanFieldsJson(const Scan &scan);
// A top-down picture: the sensor at the centre with its heading up, range
// rings, and one dot per valid value of every scan.
void writeSvg(FILE *out, const std::vector<Scan> &scans);

}  // namespace cli

#endif

// The output formats of "rangefinder scan". Each writes every scan it is
// given to one stream.
#ifndef RANGEFINDER_TOOLS_SCANWRITERS_H
#define RANGEFINDER_TOOLS_SCANWRITERS_H

#include "Scan.h"

#include <cstdio>
#include <vector>

namespace cli {

// A summary per scan and a row per value; `every` above 1 shows only every
// so many rows (the first row, then every `every`-th after it).
void writeTable(FILE *out, const std::vector<Scan> &scans, int every);
// A header row, then one row per value of every scan.
void writeCsv(FILE *out, const std::vector<Scan> &scans);
// One JSON object per scan, one scan a line.
void writeJson(FILE *out, const std::vector<Scan> &scans);
// A top-down picture: the sensor at the centre with its heading up, range
// rings, and one dot per valid value of every scan.
void writeSvg(FILE *out, const std::vector<Scan> &scans);

}  // namespace cli

#endif

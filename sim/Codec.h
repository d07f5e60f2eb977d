// Line building blocks of both protocol versions: status lines, checked
// lines and the data lines that carry a scan.
#ifndef RANGEFINDER_SIM_CODEC_H
#define RANGEFINDER_SIM_CODEC_H

#include "SimSensor.h"

#include <string>
#include <vector>

namespace sim {

// Characters in one data line of a scan, check character not counted.
constexpr size_t kDataLineChars = 64;

// The text, its check character and a line feed (a SCIP 2.0 line).
std::string checkedLine(const std::string &text);
// A SCIP 2.0 status line: the two-character code and its check character.
std::string statusLine2(const std::string &code);
// Appends the values encoded `width` characters each, cut into data lines
// of 64 characters (the last one shorter); with `check`, each line carries
// its check character before the line feed. Encodes straight into `out`.
void appendDataLines(std::string &out, const std::vector<int> &values, int width, bool check);
// Characters that appendDataLines adds for `values` values.
size_t dataLinesSize(size_t values, int width, bool check);

}  // namespace sim

#endif

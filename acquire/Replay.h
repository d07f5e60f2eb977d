// Recordings made with "rangefinder scan --format json" or "--format mcap",
// turned back into the scans that the simulated sensor serves.
#ifndef RANGEFINDER_ACQUIRE_REPLAY_H
#define RANGEFINDER_ACQUIRE_REPLAY_H

#include "Json.h"

#include "Json.h"

#include <SimSensor.h>

#include <string>
#include <vector>

namespace cli {

// One scan per line that holds one, as recorded: its grouping and each
// value's step and range. Every field is checked before it is converted:
// the grouping 0 to 99 (0 counts as 1), the step 0 to 1023, the range a
// whole number that the scan's encoding can carry (0 to 4095 for 2
// characters a value, 0 to 262143 for 3, the default), at most 1024 values
// and 256 KiB a line. UsageError naming the file and line otherwise, or
// when the file can't be read.
// An MCAP recording (known by its first bytes) is read as
// loadMcapReplay() reads it.
std::vector<sim::RecordedScan> loadReplay(const std::string &path);

// One recorded scan's JSON object, checked as above; json::ParseError
// saying what is wrong.
sim::RecordedScan recordedScanOf(const json::Value &scan);

}  // namespace cli

#endif

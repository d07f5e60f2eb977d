// Recordings made with "rangefinder scan --format json", turned back into
// the scans that the simulated sensor serves.
#ifndef RANGEFINDER_TOOLS_REPLAY_H
#define RANGEFINDER_TOOLS_REPLAY_H

#include <string>
#include <vector>

namespace cli {

// Full turns of 1024 steps, one per recorded scan: each value fills the
// steps of its group; steps the recording does not cover stay 0.
// UsageError when the file can't be read or a line is not a recorded scan.
std::vector<std::vector<int>> loadReplay(const std::string &path);

}  // namespace cli

#endif

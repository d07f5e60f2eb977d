// MCAP recordings as the program writes them (`rangefinder scan --format
// mcap`), read back into the scans that the simulated sensor serves. A
// recording holds two channels: foxglove.LaserScan messages for viewing
// and the program's own records (sequence, sensor time, every raw value
// and error code), which are what is read back.
#ifndef RANGEFINDER_ACQUIRE_MCAPREPLAY_H
#define RANGEFINDER_ACQUIRE_MCAPREPLAY_H

#include <SimSensor.h>

#include <cstdio>
#include <string>
#include <vector>

namespace cli {

extern const char kLaserScanTopic[];    // "/scan"
extern const char kScanRecordTopic[];   // "/scan/record"
extern const char kScanRecordSchema[];  // "rangefinder.ScanRecord"
// The JSON Schema of the records.
extern const char kScanRecordJsonSchema[];

// Whether the stream begins with the MCAP magic; reads from its start and
// puts it back there.
bool isMcapFile(FILE *in);

// The scans of the record channel, in the order written, each checked as
// the JSON lines are. A file its writer did not finish is read up to its
// last whole chunk, with a note saying so; UsageError naming the file when
// it holds no whole scan record, is damaged, or is no MCAP file.
std::vector<sim::RecordedScan> loadMcapReplay(const std::string &path);

}  // namespace cli

#endif

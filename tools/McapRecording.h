// Scans recorded as an MCAP file, which Foxglove opens as it is: the
// channels McapReplay.h names, both JSON with a JSON Schema, so that no
// library is needed to write or read them.
#ifndef RANGEFINDER_TOOLS_MCAPRECORDING_H
#define RANGEFINDER_TOOLS_MCAPRECORDING_H

#include "Scan.h"

#include <McapWriter.h>

#include <cstdio>
#include <string>

namespace cli {

class McapScanWriter {
public:
    // Writes the file's start, schemas and channels.
    McapScanWriter(FILE *out, const mcap::WriterOptions &options);
    // Both messages of the scan, logged at the time the sensor took it and
    // published at the time it arrived.
    void write(const Scan &scan);
    // The last chunk, the summary and the footer: the file is whole.
    void finish() { writer_.finish(); }

private:
    mcap::Writer writer_;
    uint16_t laserChannel_;
    uint16_t recordChannel_;
    std::string message_;
};

}  // namespace cli

#endif

/*
 * Records each scan as two MCAP messages, a Foxglove LaserScan and the full record, on two
 * channels set up by the constructor. Both messages of a scan share sequence number and times,
 * which lets a reader pair them.
 */
#include "McapRecording.h"

#include "ScanWriters.h"

#include <LaserScan.h>
#include <McapFormat.h>
#include <McapReplay.h>

#include <charconv>

namespace cli {

namespace {

void appendRecordJson(std::string &out, const Scan &scan) {
    out += '{';
    out += scanFieldsJson(scan);
    out += ",\"ranges\":[";
    char text[16];
    for (size_t i = 0; i < scan.ranges.size(); ++i) {
        if (i > 0) out.push_back(',');
        // to_chars() adds no terminator; the end it returns marks how much to append. The 16
        // characters hold any 32-bit int, which needs at most 11.
        out.append(text, std::to_chars(text, text + sizeof text, scan.ranges[i]).ptr);
    }
    out += "]}";
}

}  // namespace

McapScanWriter::McapScanWriter(FILE *out, const mcap::WriterOptions &options) : writer_(out, options) {
    // Schemas come first because addChannel() needs the id that addSchema() returns.
    const uint16_t laser = writer_.addSchema(foxglove::kLaserScanSchemaName, mcap::kSchemaEncodingJson,
                                             foxglove::laserScanJsonSchema());
    const uint16_t record = writer_.addSchema(kScanRecordSchema, mcap::kSchemaEncodingJson, kScanRecordJsonSchema);
    laserChannel_ = writer_.addChannel(laser, kLaserScanTopic, mcap::kMessageEncodingJson);
    recordChannel_ = writer_.addChannel(record, kScanRecordTopic, mcap::kMessageEncodingJson);
}

void McapScanWriter::write(const Scan &scan) {
    const uint64_t logTime = foxglove::timeOf(scan.hostTime).nanoseconds();
    const uint64_t publishTime = foxglove::timeOf(scan.arrivalTime).nanoseconds();
    // Keeps the low 32 bits, so the number restarts at 0 after 4294967295; the record's JSON
    // carries the full sequence.
    const auto sequence = static_cast<uint32_t>(scan.sequence);
    message_.clear();
    foxglove::appendLaserScanJson(message_, scan);
    writer_.addMessage(laserChannel_, sequence, logTime, publishTime, message_.data(), message_.size());
    // One buffer serves both messages; without this the record would be appended to the LaserScan.
    message_.clear();
    appendRecordJson(message_, scan);
    writer_.addMessage(recordChannel_, sequence, logTime, publishTime, message_.data(), message_.size());
    // Asked only after both messages are in, so that this call never splits a scan across two
    // chunks.
    writer_.closeChunkIfFull();
}

}  // namespace cli

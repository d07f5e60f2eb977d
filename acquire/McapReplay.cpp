/*
 * Reads an MCAP recording back by handing three callbacks to the MCAP reader, which share local
 * state in loadMcapReplay(). Schemas give names to ids, the first channel whose schema has the
 * record name is chosen, and messages on that channel are parsed as JSON and checked by
 * recordedScanOf(). What was found is judged only after the whole file is read, and faults come
 * out as UsageError with the path.
 */
#include "McapReplay.h"

#include "Errors.h"
#include "Json.h"
#include "Notes.h"
#include "Replay.h"

#include <McapFormat.h>
#include <McapReader.h>

#include <cstring>
#include <map>
#include <system_error>

namespace cli {

const char kLaserScanTopic[] = "/scan";
const char kScanRecordTopic[] = "/scan/record";
const char kScanRecordSchema[] = "rangefinder.ScanRecord";

// Of these properties recordedScanOf() reads ranges, first, group, chars and sensor_time_ms;
// renaming one of them here and in the records would break the replay.
const char kScanRecordJsonSchema[] = R"schema({
  "title": "rangefinder.ScanRecord",
  "description": "A scan as the sensor sent it",
  "type": "object",
  "properties": {
    "scan": {"type": "integer", "description": "0 for the first scan of the run"},
    "protocol": {"type": "integer", "description": "SCIP version, 1 or 2"},
    "sequence": {"type": "integer", "description": "The stream's block number; a gap is a lost scan"},
    "sensor_time_ms": {"type": "integer", "description": "The sensor's time stamp, unwrapped (SCIP1: 0)"},
    "host_time": {"type": "number", "description": "Seconds since the Epoch when the sensor took the scan"},
    "arrival_time": {"type": "number", "description": "Seconds since the Epoch when its block arrived"},
    "first": {"type": "integer", "description": "First step"},
    "last": {"type": "integer", "description": "Last step asked for"},
    "group": {"type": "integer", "description": "Steps per value"},
    "chars": {"type": "integer", "description": "Characters per value on the line"},
    "ranges": {
      "type": "array",
      "items": {"type": "integer"},
      "description": "Millimetres, one a group from step first on; below 20 the sensor's error code; -1 undecodable"
    }
  }
}
)schema";

bool isMcapFile(FILE *in) {
    uint8_t start[mcap::kMagicSize];
    const size_t n = fread(start, 1, sizeof start, in);
    // loadReplay() goes on reading the same stream as JSON lines when the answer is false, so the
    // bytes taken here must be given back.
    rewind(in);
    return n == sizeof start && std::memcmp(start, mcap::kMagic, sizeof start) == 0;
}

std::vector<sim::RecordedScan> loadMcapReplay(const std::string &path) {
    std::map<uint16_t, std::string> schemaNames;
    uint16_t recordChannel = 0;
    bool sawRecordChannel = false;
    std::vector<sim::RecordedScan> scans;
    mcap::ReadHandlers handlers;
    handlers.schema = [&](const mcap::SchemaRecord &schema) { schemaNames[schema.id] = schema.name; };
    handlers.channel = [&](const mcap::ChannelRecord &channel) {
        // A channel refers to its schema by id, so the schema must have come first: an id not seen
        // yet yields an empty name and the channel is passed over. Once one channel is chosen,
        // later ones are ignored.
        if (sawRecordChannel || schemaNames[channel.schemaId] != kScanRecordSchema) return;
        recordChannel = channel.id;
        sawRecordChannel = true;
    };
    handlers.message = [&](const mcap::MessageRecord &message) {
        // Leaves out the viewing messages before anything is parsed.
        if (!sawRecordChannel || message.channelId != recordChannel) return;
        try {
            scans.push_back(recordedScanOf(json::parse(std::string(reinterpret_cast<const char *>(message.data),
                                                                   message.size))));
        } catch (const json::ParseError &e) {
            // The size is the number of records accepted so far, which makes it the failing
            // record's index, counted from 0.
            throw UsageError(path + ": scan record " + std::to_string(scans.size()) + ": " + e.what());
        }
    };
    mcap::ReadResult result;
    try {
        result = mcap::readFile(path, handlers);
    } catch (const mcap::FormatError &e) {
        throw UsageError(path + ": " + e.what());
    } catch (const std::system_error &e) {
        throw UsageError("cannot read " + path + ": " + e.code().message());
    }
    // Tested first, because a file cut short may lack its channel merely for having ended too
    // soon, and the message below would then mislead.
    if (!result.complete && scans.empty())
        throw UsageError(path + " ends before its first whole chunk (was its recording killed?): no scan to replay");
    if (!sawRecordChannel)
        throw UsageError(path + " holds no channel of " + kScanRecordSchema + " (" + kScanRecordTopic +
                         "), as this program records");
    if (scans.empty()) throw UsageError(path + " holds no scan");
    // At least one scan is in hand here, so an early end is only worth a note.
    if (!result.complete)
        note("%s ends early (its recording was not finished): replaying the %zu scans of its %llu whole chunks",
             path.c_str(), scans.size(), static_cast<unsigned long long>(result.chunks));
    scans.shrink_to_fit();
    return scans;
}

}  // namespace cli

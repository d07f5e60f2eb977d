// What the view sends its pages over the WebSocket.
//
// A scan travels as one binary message: a 64-byte header, then the values
// as unsigned integers of 2 bytes (4 when one does not fit), all little
// endian. The page's decode.js reads the same layout.
//
//   offset  type  field
//        0  u8    kind (kScanMessage)
//        1  u8    bytes per value, 2 or 4
//        2  u16   group
//        4  u16   first step
//        6  u16   last step
//        8  u32   number of values
//       12  u32   blocks lost since the stream started
//       16  u32   scans this viewer missed because it was not ready
//       20  u32   (zero)
//       24  f64   sequence number
//       32  f64   sensor time, ms
//       40  f64   arrival, s since the Epoch
//       48  f64   estimated time taken, s since the Epoch
//       56  f64   arrival, s on the monotonic clock
//       64        values
//
// Everything else is a JSON text with a "kind": "info" (the sensor and the
// request, once on connecting), "lost" (a block was skipped), "ended" (the
// line is gone; nothing follows).
#ifndef RANGEFINDER_VIEW_MESSAGES_H
#define RANGEFINDER_VIEW_MESSAGES_H

#include <Scan.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace view {

constexpr uint8_t kScanMessage = 1;
constexpr size_t kScanHeaderBytes = 64;
constexpr size_t kDroppedOffset = 16;

// A scan, with the count of blocks the stream lost since it started.
std::string encodeScan(const cli::Scan &scan, uint32_t lost);
// Sets the count of scans this viewer missed in an encoded scan.
void setDropped(std::string &message, uint32_t dropped);

// A report of the sensor: its fields in the order sent, name and value.
using Report = std::vector<std::pair<std::string, std::string>>;

struct SensorSummary {
    std::string device;
    bool simulated = false;
    int protocol = 2;
    int first = 0, last = 0, group = 1, chars = 3;
    int frontStep = 384;      // the step straight ahead
    int stepsPerTurn = 1024;  // steps in a full turn
    Report version, parameters, status;
};

std::string encodeInfo(const SensorSummary &summary);
std::string encodeLost(uint64_t sequence, uint32_t lost, const std::string &reason);
std::string encodeEnded(const std::string &reason);

}  // namespace view

#endif

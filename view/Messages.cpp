/*
 * Encodes what the pages receive: a scan as one binary message, the rest as JSON texts. encodeScan
 * leaves the viewer's dropped count at zero, and setDropped writes it into a finished message, so
 * a scan need not be encoded again for each viewer. The offsets have to stay in step with the
 * table in Messages.h and with decode.js.
 */
#include "Messages.h"

#include <JsonText.h>

#include <cstring>

namespace view {

namespace {

// Callers name T, because its size decides how many bytes are written; the string has to reach
// offset + sizeof(T) already. memcpy also allows offsets that are not aligned for T.
template <class T>
void put(std::string &out, size_t offset, T value) {
    // Host order is little endian on every platform this builds for; the
    // static_assert below holds the encoding to it.
    std::memcpy(&out[offset], &value, sizeof value);
}

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the scan messages are written in host order");

// An undecodable value (-1) travels as 0, which the page, like the sensor,
// reads as an error code.
uint32_t sent(int value) { return value < 0 ? 0 : static_cast<uint32_t>(value); }

// Judges values as they are sent, so a negative one does not force four bytes: 65535 fits, 65536
// does not.
bool fitsTwoBytes(const std::vector<int> &values) {
    for (int value : values)
        if (sent(value) > 0xFFFF) return false;
    return true;
}

// Pairs in an array keep the order and any repeated name, which an object would not. An empty
// report gives [].
std::string reportJson(const Report &report) {
    std::string json = "[";
    for (const auto &[name, value] : report) {
        if (json.size() > 1) json += ',';
        json += "[" + json::jsonString(name) + "," + json::jsonString(value) + "]";
    }
    return json + "]";
}

}  // namespace

std::string encodeScan(const cli::Scan &scan, uint32_t lost) {
    const size_t width = fitsTwoBytes(scan.ranges) ? 2 : 4;
    // The zero fill also provides bytes 16 to 23, which are not written below. Three values of two
    // bytes make 64 + 6 = 70 bytes.
    std::string out(kScanHeaderBytes + width * scan.ranges.size(), '\0');
    put<uint8_t>(out, 0, kScanMessage);
    put<uint8_t>(out, 1, static_cast<uint8_t>(width));
    put<uint16_t>(out, 2, static_cast<uint16_t>(scan.group));
    put<uint16_t>(out, 4, static_cast<uint16_t>(scan.first));
    put<uint16_t>(out, 6, static_cast<uint16_t>(scan.last));
    put<uint32_t>(out, 8, static_cast<uint32_t>(scan.ranges.size()));
    put<uint32_t>(out, 12, lost);
    // A double holds whole numbers exactly up to 2^53.
    put<double>(out, 24, static_cast<double>(scan.sequence));
    put<double>(out, 32, static_cast<double>(scan.sensorTime));
    put<double>(out, 40, scan.arrivalTime);
    put<double>(out, 48, scan.hostTime);
    put<double>(out, 56, scan.arrivalMonotonic);
    size_t offset = kScanHeaderBytes;
    for (int value : scan.ranges) {
        const uint32_t v = sent(value);
        if (width == 2)
            put<uint16_t>(out, offset, static_cast<uint16_t>(v));
        else
            put<uint32_t>(out, offset, v);
        offset += width;
    }
    return out;
}

void setDropped(std::string &message, uint32_t dropped) {
    // A message shorter than the header is left as it is.
    if (message.size() >= kScanHeaderBytes) put<uint32_t>(message, kDroppedOffset, dropped);
}

std::string encodeInfo(const SensorSummary &summary) {
    // The reports are JSON already, so they go in raw; as text they would arrive as quoted
    // strings.
    return json::JsonObject()
        .text("kind", "info")
        .text("device", summary.device)
        .flag("simulated", summary.simulated)
        .number("protocol", summary.protocol)
        .number("first", summary.first)
        .number("last", summary.last)
        .number("group", summary.group)
        .number("chars", summary.chars)
        .number("frontStep", summary.frontStep)
        .number("stepsPerTurn", summary.stepsPerTurn)
        .number("rangeErrorBelow", SCIP_RANGE_ERROR_BELOW)
        .raw("version", reportJson(summary.version))
        .raw("parameters", reportJson(summary.parameters))
        .raw("status", reportJson(summary.status))
        .json();
}

std::string encodeLost(uint64_t sequence, uint32_t lost, const std::string &reason) {
    return json::JsonObject()
        .text("kind", "lost")
        .number("sequence", static_cast<double>(sequence))
        .number("lost", lost)
        .text("reason", reason)
        .json();
}

std::string encodeEnded(const std::string &reason) {
    return json::JsonObject().text("kind", "ended").text("reason", reason).json();
}

}  // namespace view

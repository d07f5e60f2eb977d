// A scan as the services carry it, independent of the event type on the wire.
#ifndef RANGEFINDER_SERVICES_SCANRECORD_H
#define RANGEFINDER_SERVICES_SCANRECORD_H

#include <cstdint>
#include <string>
#include <vector>

namespace services {

struct ScanRecord {
    std::string device;       // the sensor's device path
    int protocol = 2;         // 1 or 2
    int chars = 3;            // characters a value on the line
    uint64_t sequence = 0;    // one per scan the publisher met, lost ones included
    int first = 0;            // step of ranges[0]
    int group = 1;            // steps merged into one value
    std::vector<int> ranges;  // millimetres; below kMinRange the sensor's error codes
    uint64_t sensorTime = 0;  // the sensor's time stamp in ms, 0 where it gives none
    double hostTime = 0;      // estimated time of the scan, seconds since the Epoch
    double arrivalTime = 0;   // when the scan reached the publisher, seconds since the Epoch
};

// Ranges below this are the sensor's error codes (no echo, too near ...).
constexpr int kMinRange = 20;

// The two event types a publisher sends.
enum class EventType {
    Scan,       // RangeFinder::Scan: everything in a ScanRecord
    Laserdata,  // Laserdata: x and y in metres, the host time in tm
};

}  // namespace services

#endif

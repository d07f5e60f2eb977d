// One scan as the view hands it to its viewers.
#ifndef RANGEFINDER_VIEW_FRAME_H
#define RANGEFINDER_VIEW_FRAME_H

#include <cstdint>
#include <vector>

namespace view {

struct Frame {
    std::vector<int> values;  // millimetres; below 20 the sensor's error codes
    int first = 0, last = 0, group = 1;
    uint64_t sequence = 0;        // one per block met, lost ones included
    uint64_t sensorTime = 0;      // the sensor's clock, ms (0 where it sends none)
    double arrivalMonotonic = 0;  // s, CLOCK_MONOTONIC, when the block arrived
    double arrivalRealtime = 0;   // s since the Epoch, same instant
    double hostTime = 0;          // s since the Epoch at which the sensor took it
    uint32_t lost = 0;            // blocks lost since the stream started
};

}  // namespace view

#endif

// Taking scans from a connected sensor in either protocol.
#ifndef RANGEFINDER_TOOLS_SCANACQUIRE_H
#define RANGEFINDER_TOOLS_SCANACQUIRE_H

#include "Scan.h"
#include "SensorLink.h"

#include <vector>

namespace cli {

struct ScanRequest {
    int first = 44;
    int last = 725;
    int group = 1;
    int chars = 3;  // SCIP2 only; SCIP1 always sends 2
    int count = 1;  // above 1: a continuous measurement (SCIP2) or repeated scans (SCIP1)
};

// Turns the laser on, takes the scans, and turns the laser off again, also
// when a scan fails. SensorError when the sensor refuses or a scan fails.
std::vector<Scan> acquireScans(SensorLink &link, const ScanRequest &request);

}  // namespace cli

#endif

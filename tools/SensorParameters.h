// What the sensor's parameter report says of its distances and its turn,
// for the messages that carry them beside the values.
#ifndef RANGEFINDER_TOOLS_SENSORPARAMETERS_H
#define RANGEFINDER_TOOLS_SENSORPARAMETERS_H

#include <scip.h>

#include <string>
#include <vector>

namespace cli {

struct SensorParameters {
    int minRangeMm = 20;       // DMIN
    int maxRangeMm = 5600;     // DMAX
    int stepsPerTurn = 1024;   // ARES
    int turnsPerMinute = 600;  // SCAN
    bool reported = false;     // false: the defaults above, for a sensor without the report
};

// The report's lines ("DMIN:20;?" ...) as the library shows them; a field
// that is missing or not a positive number keeps its default.
SensorParameters parseParameterReport(const std::vector<std::string> &lines);

// Asks a SCIP2 sensor for its report ("PP"); a SCIP1 sensor has none and
// gets the defaults. The library's progress text of the exchange goes to
// the report, its failures to the standard error stream as always.
SensorParameters readSensorParameters(tPort *port);

}  // namespace cli

#endif

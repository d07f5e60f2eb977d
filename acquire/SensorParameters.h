// What the sensor's parameter report says of its distances, its turn and
// its field of view, for the messages that carry them beside the values.
#ifndef RANGEFINDER_ACQUIRE_SENSORPARAMETERS_H
#define RANGEFINDER_ACQUIRE_SENSORPARAMETERS_H

#include <scip.h>

#include <string>
#include <vector>

namespace cli {

struct SensorParameters {
    int minRangeMm = 20;       // DMIN
    int maxRangeMm = 5600;     // DMAX
    int stepsPerTurn = 1024;   // ARES
    int turnsPerMinute = 600;  // SCAN
    int firstStep = 44;        // AMIN and AMAX: the field of view in steps; without
    int lastStep = 725;        // a report, the program's default scan
    int frontStep = 384;       // AFRT: the step straight ahead
    bool reported = false;     // false: the defaults above, for a sensor without the report

    double turnSeconds() const { return 60.0 / turnsPerMinute; }
};

// The report's lines ("DMIN:20;?" ...) as the library shows them; a field
// that is missing or not a whole number keeps its default (steps may be 0;
// distances and the turn are positive). A report whose farthest distance
// is not beyond its nearest counts as none.
SensorParameters parseParameterReport(const std::vector<std::string> &lines);

// Asks a SCIP2 sensor for its report ("PP"); a SCIP1 sensor has none and
// gets the defaults. The library's progress text of the exchange goes to
// the report, its failures to the standard error stream as always; the
// library's console goes to the standard error stream afterwards.
SensorParameters readSensorParameters(tPort *port);

}  // namespace cli

#endif

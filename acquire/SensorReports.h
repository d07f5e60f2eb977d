// The sensor's own reports, read from the text the library shows them in:
// the version report, and in SCIP2 the parameter and status reports and
// the two clocks.
#ifndef RANGEFINDER_ACQUIRE_SENSORREPORTS_H
#define RANGEFINDER_ACQUIRE_SENSORREPORTS_H

#include <scip.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace cli {

// A report's fields in the order the sensor sent them: NAME and value.
using ReportFields = std::vector<std::pair<std::string, std::string>>;

// The library's progress lines (a report among them), each without its line
// feed, while `call` runs; `result` is what it returned. Its failures still
// reach the standard error stream; afterwards both kinds go there again, as
// the program keeps them.
std::vector<std::string> progressLinesOf(const std::function<int()> &call, int &result);

// The "NAME:value" lines among them (NAME in capitals); in SCIP2 each value
// loses its check character (";c") and a line without one is no field.
// Other lines (the heading, the status line) are left out.
ReportFields reportFields(const std::vector<std::string> &lines, int protocol);

struct SensorReports {
    ReportFields version;
    ReportFields parameters;  // SCIP2 only
    ReportFields status;      // SCIP2 only
    bool clocks = false;      // SCIP2: the two below were read
    double hostTime = 0;      // seconds since the Epoch, as the host read it beside the sensor's
    unsigned long long sensorTimeMs = 0;  // the sensor's clock, ms since boot
};

// Reads every report the handle's protocol has; SensorError naming the
// one that failed (the library has said why on the console).
SensorReports readSensorReports(tPort *port);

}  // namespace cli

#endif

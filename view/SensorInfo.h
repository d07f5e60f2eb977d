// The sensor's own reports, read once before the view starts measuring.
#ifndef RANGEFINDER_VIEW_SENSORINFO_H
#define RANGEFINDER_VIEW_SENSORINFO_H

#include "Messages.h"

#include <scip.h>

#include <string>

namespace view {

// Reads the version report, and in SCIP2 the parameter and status reports,
// into the summary. A report that fails stays empty.
void readReports(tPort *port, SensorSummary &summary);

// The step straight ahead and the steps in a turn, as the library places them.
void readAngles(SensorSummary &summary);

}  // namespace view

#endif

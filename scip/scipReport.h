// Copying a sensor report to the console (not installed).
#ifndef RANGEFINDER_SCIP_REPORT_H
#define RANGEFINDER_SCIP_REPORT_H

#include "scip.h"

namespace scip {

// Writes the heading, sends the request of a protocol version and copies
// every piece of the reply to the standard output unchanged up to the empty
// line, which becomes one line feed. 0; the exchange's result (nothing
// copied); -1 when the sensor fell silent before the empty line, or the
// report did not end within the deadline of the longest report (then the
// line is drained).
int showReport(tPort *port, const char *heading, const char *cmd, int version);

}  // namespace scip

#endif

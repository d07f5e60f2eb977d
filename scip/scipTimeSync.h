// The sensor's time-adjust exchange inside the library (not installed).
#ifndef RANGEFINDER_SCIP_TIME_SYNC_H
#define RANGEFINDER_SCIP_TIME_SYNC_H

#include "scip.h"
#include "scipIo.h"

namespace scip {

// Asks a sensor in its time-adjust mode for its time ("TM1") within the
// deadline and reads the time stamp line and the empty line after it; the
// stamp is checked and decoded into `sensorMs`. 0, the exchange's result,
// or -1 (with "NO TIME-STAMP\n", "INVALID TIME-STAMP\n" or the check
// character's failure line). `answered`, when given, receives the monotonic
// time at which the whole reply, its empty line included, had come.
int askSensorTime(tPort *port, const Deadline &deadline, int &sensorMs, double *answered = nullptr);

}  // namespace scip

#endif

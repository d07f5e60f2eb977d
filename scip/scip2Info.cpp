// SCIP2 status, parameter and version reports, and the sensor's time.
#include "scip.h"
#include "scipCommand.h"
#include "scipConsole.h"
#include "scipIo.h"
#include "scipReply.h"
#include "scipWire.h"
#include "scipTimeSync.h"

#include <cstdio>
#include <cstring>
#include <sys/time.h>

extern "C" {

int scip2ShowStatus(tPort *port) {
    scip::CallScope scope(port);
    return scip::showReport(port, "Showing sensor status ...\n", "II\n", 2);
}

int scip2ShowParameter(tPort *port) {
    scip::CallScope scope(port);
    return scip::showReport(port, "Showing sensor parameters ...\n", "PP\n", 2);
}

int scip2ShowVersion(tPort *port) {
    scip::CallScope scope(port);
    return scip::showReport(port, "Showing sensor version ...\n", scip::kScip2VersionRequest, 2);
}

int scip2ShowTime(tPort *port) {
    scip::CallScope scope(port);
    scip::progress("Showing host time and sensor time ...\n");
    int result = scip::sendCommandWithoutData(port, "TM0\n", 2);
    if (result != 0) return result;

    // The sensor is in its time-adjust mode until it accepts "TM2"; a
    // failure before that leaves the handle saying so.
    const int savedState = port->state;
    port->state = STATE_TIME_ADJUST;
    // Taken right before the sensor is asked, so the two times are close.
    timeval host;
    gettimeofday(&host, nullptr);
    static const char kAskTime[] = "TM1\n";
    const scip::Deadline deadline =
        scip::replyDeadline(port, kAskTime, scip::commandReply(sizeof kAskTime - 1) + scip::kTimeStampLine);
    int sensorMs = 0;
    result = scip::askSensorTime(port, deadline, sensorMs);
    if (result != 0) return result;
    scip::progress("host time: %ld.%06ld [s] since the Epoch (00:00:00 UTC, Jan. 1, 1970)\n"
                   "sensor time: %d [ms] since boot\n\n",
                   static_cast<long>(host.tv_sec), static_cast<long>(host.tv_usec), sensorMs);

    result = scip::sendCommandWithoutData(port, "TM2\n", 2);
    if (result != 0) return result;
    port->state = savedState;
    return 0;
}

}  // extern "C"

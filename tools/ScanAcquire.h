// Taking scans from a connected sensor in either protocol, one at a time as
// they arrive, through the library's stream.
#ifndef RANGEFINDER_TOOLS_SCANACQUIRE_H
#define RANGEFINDER_TOOLS_SCANACQUIRE_H

#include "Scan.h"
#include "SensorLink.h"
#include "StopSignals.h"

#include <functional>

namespace cli {

struct ScanRequest {
    int first = 44;
    int last = 725;
    int group = 1;
    int chars = 3;               // SCIP2 only; SCIP1 always sends 2
    int count = 1;               // scans to take; 0: until stopped
    double durationSeconds = 0;  // stop after this long; 0: no limit
};

// The request that --first, --last, --group, --chars, --count and
// --duration ask for; without either of the last two, `defaultCount` scans
// (0: until stopped). UsageError for values out of range.
ScanRequest scanRequestFrom(const Args &args, int defaultCount);

// Why a run of scans ended.
enum class RunEnd {
    Count,
    Duration,
    Signal,
    ReaderGone
};

struct RunSummary {
    long scans = 0;  // handed to the sink
    long lost = 0;   // broken blocks skipped
    RunEnd end = RunEnd::Count;
    int signal = 0;  // for RunEnd::Signal
};

// Takes each scan; false when nobody wants more (the reader went away).
using ScanSink = std::function<bool(const Scan &scan)>;

// Starts the stream (the laser goes on), hands every scan to the sink as it
// arrives, reports each lost scan with its reason on the standard error
// stream, and stops the stream (the laser off) when the count is reached,
// the duration is over, a stop signal came or the sink declines: also when
// the sink throws, before the exception goes on. SensorError when the
// stream does not start or ends on its own (the line failed, the sensor
// reset), after stopping it.
RunSummary streamScans(SensorLink &link, const ScanRequest &request, const StopSignals &signals, const ScanSink &sink);

}  // namespace cli

#endif

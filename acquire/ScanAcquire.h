// Taking scans from a connected sensor in either protocol, one at a time as
// they arrive, through the library's stream.
#ifndef RANGEFINDER_ACQUIRE_SCANACQUIRE_H
#define RANGEFINDER_ACQUIRE_SCANACQUIRE_H

#include "Scan.h"
#include "SensorLink.h"
#include "StopSignals.h"

#include <scip.h>

#include <functional>
#include <string>

namespace cli {

struct ScanRequest {
    int first = 44;
    int last = 725;
    int group = 1;
    int chars = 3;               // SCIP2 only; SCIP1 always sends 2
    int interval = 0;            // SCIP2 only: scans skipped between two sent, 0 to 9
    int count = 1;               // scans to take; 0: until stopped
    double durationSeconds = 0;  // stop after this long; 0: no limit
    // SCIP2: read the sensor's clock in its time-adjust mode first, which
    // seeds the scans' times; off for sensors that refuse the mode.
    bool timeSync = true;
};

// The library's stream for as long as one lives: the laser on and measuring
// from construction until stop() or destruction, one scan at a time as the
// sensor sends it.
class ScanStream {
public:
    enum class Result {
        Scan,
        Lost,
        Ended
    };

    // Starts measuring what the request asks for; SensorError if the sensor
    // refuses (the library has said why on the console).
    ScanStream(const SensorLink &link, const ScanRequest &request);
    ~ScanStream();  // stop(), with a note if the sensor did not confirm
    ScanStream(const ScanStream &) = delete;
    ScanStream &operator=(const ScanStream &) = delete;

    // Waits (bounded by the library's time-outs) for the next block. Scan:
    // `scan` holds it, its index counting the scans handed out before. Lost:
    // the block was broken; only `scan.sequence` is set, reason() says why
    // and the next call goes on. Ended: the line is gone, or the sensor
    // reset or stopped measuring; reason() says why; only stop() remains.
    Result next(Scan &scan);
    const std::string &reason() const { return reason_; }
    unsigned long long lost() const { return lost_; }

    // The laser off and the handle free for other calls; only the first
    // call acts. False if the sensor did not confirm.
    bool stop();

private:
    scipStream *stream_ = nullptr;
    std::string device_;
    int protocol_;
    int chars_;
    int scans_ = 0;
    unsigned long long lost_ = 0;
    std::string reason_;
};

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

#include "Acquisition.h"

#include <Errors.h>

#include <cstdlib>
#include <ctime>

namespace view {

namespace {

// Failed scans in a row after which the line counts as gone.
constexpr int kFailuresToEnd = 3;

double clockSeconds(clockid_t clock) {
    timespec t;
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

bool laserOn(tPort *port) {
    return (port->version == 1 ? scip1SwitchLaser(port, 1) : scip2StartStoringScan(port)) == 0;
}

}  // namespace

Acquisition::Acquisition(tPort *port, const cli::ScanRequest &request) : port_(port), request_(request) {
    if (!laserOn(port_)) throw cli::SensorError("the sensor did not turn its laser on");
}

Acquisition::~Acquisition() { stop(); }

Acquisition::Result Acquisition::next(Frame &frame) {
    frame.sequence = sequence_++;
    frame.first = request_.first;
    frame.last = request_.last;
    frame.group = request_.group;
    int count = 0;
    int *values = port_->version == 1
                      ? scip1GetScan(port_, request_.first, request_.last, request_.group, &count)
                      : scip2GetScan(port_, request_.first, request_.last, request_.group,
                                     request_.chars == 2 ? ENC_2CHAR : ENC_3CHAR, &count);
    frame.arrivalMonotonic = clockSeconds(CLOCK_MONOTONIC);
    frame.arrivalRealtime = clockSeconds(CLOCK_REALTIME);
    frame.hostTime = frame.arrivalRealtime;
    frame.sensorTime = 0;
    if (values == nullptr) {
        frame.values.clear();
        frame.lost = ++lost_;
        if (++failedInARow_ >= kFailuresToEnd) {
            reason_ = "the sensor stopped answering (" + std::to_string(failedInARow_) + " scans in a row failed)";
            return Result::Ended;
        }
        reason_ = "a scan failed (see the sensor's report on the console)";
        return Result::Lost;
    }
    failedInARow_ = 0;
    frame.values.assign(values, values + count);
    frame.lost = lost_;
    if (port_->version == 1) scip1FreeScan(values);
    else free(values);
    return Result::Scan;
}

bool Acquisition::stop() {
    if (stopped_) return true;
    stopped_ = true;
    return (port_->version == 1 ? scip1SwitchLaser(port_, 0) : scip2StopStoringScan(port_)) == 0;
}

}  // namespace view

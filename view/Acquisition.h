// Scans from a connected sensor, one after the other, for as long as the
// view runs: the laser on while one lives.
#ifndef RANGEFINDER_VIEW_ACQUISITION_H
#define RANGEFINDER_VIEW_ACQUISITION_H

#include "Frame.h"

#include <ScanAcquire.h>
#include <scip.h>

#include <string>

namespace view {

class Acquisition {
public:
    enum class Result { Scan, Lost, Ended };

    // Turns the laser on; cli::SensorError if the sensor refuses.
    Acquisition(tPort *port, const cli::ScanRequest &request);
    ~Acquisition();  // stop()
    Acquisition(const Acquisition &) = delete;
    Acquisition &operator=(const Acquisition &) = delete;

    // Waits (bounded by the line's time-outs) for the next scan. Scan: the
    // frame holds it. Lost: a scan failed, the frame carries only its
    // sequence and lost count, reason() says why, and the next call goes on.
    // Ended: the line stopped answering; reason() says why; only stop()
    // remains.
    Result next(Frame &frame);
    const std::string &reason() const { return reason_; }

    // Turns the laser off; only the first call acts. False if the sensor
    // did not confirm.
    bool stop();

private:
    tPort *port_;
    cli::ScanRequest request_;
    uint64_t sequence_ = 0;
    uint32_t lost_ = 0;
    int failedInARow_ = 0;
    bool stopped_ = false;
    std::string reason_;
};

}  // namespace view

#endif

// Scans from a connected sensor, one after the other, for as long as the
// view runs: the library's stream, measuring while one lives.
#ifndef RANGEFINDER_VIEW_ACQUISITION_H
#define RANGEFINDER_VIEW_ACQUISITION_H

#include "Frame.h"

#include <ScanAcquire.h>
#include <scip.h>

#include <string>

namespace view {

class Acquisition {
public:
    enum class Result {
        Scan,
        Lost,
        Ended
    };

    // Starts the stream; cli::SensorError if the sensor refuses.
    Acquisition(tPort *port, const cli::ScanRequest &request);
    ~Acquisition();  // stop()
    Acquisition(const Acquisition &) = delete;
    Acquisition &operator=(const Acquisition &) = delete;

    // Waits (bounded by the stream's time-outs) for the next scan. Scan: the
    // frame holds it. Lost: a block was broken, the frame carries only its
    // sequence and the lost count, reason() says why, and the next call goes
    // on. Ended: the line is gone, or the sensor reset or stopped measuring;
    // reason() says why; only stop() remains.
    Result next(Frame &frame);
    const std::string &reason() const { return reason_; }

    // Stops the stream: the laser off, the handle free for other calls.
    // Only the first call acts. False if the sensor did not confirm.
    bool stop();

private:
    scipStream *stream_ = nullptr;
    uint32_t lost_ = 0;
    std::string reason_;
};

}  // namespace view

#endif

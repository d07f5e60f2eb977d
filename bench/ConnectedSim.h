// A simulated SCIP2 sensor and a library handle connected to it, laser on.
#ifndef RANGEFINDER_BENCH_CONNECTED_SIM_H
#define RANGEFINDER_BENCH_CONNECTED_SIM_H

#include "SimSensor.h"
#include "scip.h"

namespace bench {

struct ConnectedSim {
    // Connects through scipConnect; `port` stays null if that failed.
    explicit ConnectedSim(const sim::Config &config);
    ~ConnectedSim();  // closes the handle
    ConnectedSim(const ConnectedSim &) = delete;
    ConnectedSim &operator=(const ConnectedSim &) = delete;

    sim::Sensor sensor;
    tPort *port = nullptr;
};

// A SCIP2 sensor at 19200 bps that sends as fast as the pty takes it.
sim::Config fullSpeedSensor();
// A SCIP2 sensor at `bitrate` that sends at the line's real speed.
sim::Config pacedSensor(int bitrate);

}  // namespace bench

#endif

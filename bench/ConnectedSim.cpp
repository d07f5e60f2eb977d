/*
 * Starts the simulated sensor, connects to its path and starts storing scans, so that port ends up
 * either ready for use or null.
 */
#include "ConnectedSim.h"

namespace bench {

ConnectedSim::ConnectedSim(const sim::Config &config) : sensor(config) {
    sensor.start();
    port = scipConnect(sensor.path().c_str());
    if (port != nullptr && scip2StartStoringScan(port) != 0) {
        closePort(port);
        port = nullptr;
    }
}

// Members are destroyed after this body, so the handle closes while the sensor still exists.
ConnectedSim::~ConnectedSim() {
    if (port != nullptr) closePort(port);
}

sim::Config fullSpeedSensor() {
    sim::Config config;
    config.protocol = 2;
    config.bitrate = 19200;
    config.pace = false;
    return config;
}

sim::Config pacedSensor(int bitrate) {
    sim::Config config = fullSpeedSensor();
    config.bitrate = bitrate;
    config.pace = true;
    return config;
}

}  // namespace bench

// A connected sensor: a device named on the command line, or the simulated
// sensor started in this process when no device is named.
#ifndef RANGEFINDER_ACQUIRE_SENSORLINK_H
#define RANGEFINDER_ACQUIRE_SENSORLINK_H

#include <SimSensor.h>
#include <scip.h>

#include <memory>
#include <string>
#include <vector>

namespace cli {

// A real sensor's time between scans, which the built-in sensor takes on
// for the commands that stream.
constexpr double kRealScanPeriodMs = 100;

struct LinkTarget {
    std::string device;          // empty: start the simulated sensor in-process
    int simProtocol = 2;         // protocol of that simulated sensor
    double simScanPeriodMs = 0;  // its time between scans when measuring; 0: as fast as the line goes
    std::vector<sim::RecordedScan> simReplay;  // scans it serves instead of its scene
    // --bitrate and --protocol; 0 where not given.
    int bitrate = 0;
    int protocol = 0;
    // The library's own text for every probe while connecting, instead of
    // the program's line for each rate and protocol that did not answer.
    bool verbose = false;
};

class SensorLink {
public:
    // Opens and connects (either protocol), trying first the rate and
    // protocol given, else those that last worked on the device, else those
    // of the built-in sensor; SensorError when that fails. What worked is
    // remembered for the device, and again on closing (a speed change).
    explicit SensorLink(const LinkTarget &target);
    // Remembers the line, closes the handle (emptying the line first only
    // when an exception is on its way), then stops an in-process sensor.
    ~SensorLink();
    SensorLink(const SensorLink &) = delete;
    SensorLink &operator=(const SensorLink &) = delete;

    tPort *port() const { return port_; }
    int version() const { return port_->version; }
    const std::string &device() const { return device_; }
    // The host line's rate in bits per second, 0 if it can't be read.
    int lineRate() const;

private:
    void rememberLine() const;

    std::unique_ptr<sim::Sensor> simulated_;
    std::string device_;
    tPort *port_ = nullptr;
};

}  // namespace cli

#endif

// The simulated sensor on a pseudo-terminal, for the Python module: the
// same simulator the rangefinder program starts without a DEVICE, serving
// on a thread of its own (it never needs the interpreter lock).
#ifndef RANGEFINDER_PYTHON_SIMULATOR_H
#define RANGEFINDER_PYTHON_SIMULATOR_H

#include <SimSensor.h>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pyrf {

class Simulator {
public:
    // Starts serving. `replay`: a recording made with "rangefinder scan
    // --format json", whose scans it serves in turn instead of the scene.
    // `scanPeriodMs`: a measurement takes a scan this often (0: as fast as
    // the line takes them).
    Simulator(int protocol, int bitrate, const std::optional<std::string> &replay, double scanPeriodMs);
    // Stops serving and closes the pty; idempotent.
    void close();
    bool closed() const { return !sensor_; }

    const std::string &path() const;
    int protocol() const;
    int bitrate() const;
    bool laserOn() const;
    // The commands it took from the host, oldest first, without line feeds.
    std::vector<std::string> commands() const;
    // The values of each scan it sent (the last 1000).
    std::vector<pybind11::array_t<int>> sentScans() const;
    // The next `times` replies to commands starting with `prefix` (a
    // measurement's blocks included) arrive with their first data line
    // damaged: one character changed, so its check character is wrong.
    void damageReplies(const std::string &prefix, int times);
    // What a scan of the built-in scene carries, value by value.
    static pybind11::array_t<int> scene(int first, int last, int group, int chars);

private:
    const sim::Sensor &sensor() const;
    sim::Sensor &sensor();
    std::unique_ptr<sim::Sensor> sensor_;
};

}  // namespace pyrf

#endif

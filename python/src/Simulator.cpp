/*
 * Runs a sim::Sensor for Python. The constructor fills the configuration, loads a replay if one is
 * given and starts the sensor; close() destroys it. The queries and damageReplies reach it through
 * sensor(), which raises RangefinderError once it is gone, while scene needs no instance. Scans
 * are copied into numpy arrays, so they outlive the simulator.
 */
#include "Simulator.h"

#include "Exceptions.h"

#include <Errors.h>
#include <Replay.h>

namespace py = pybind11;

namespace pyrf {

namespace {

// Given no owner object, numpy copies the values, so the vector may be a temporary.
py::array_t<int> arrayOf(const std::vector<int> &values) {
    return py::array_t<int>(static_cast<py::ssize_t>(values.size()), values.data());
}

}  // namespace

Simulator::Simulator(int protocol, int bitrate, const std::optional<std::string> &replay, double scanPeriodMs) {
    sim::Config config;
    config.protocol = protocol;
    config.bitrate = bitrate;
    // A measurement of 0 scans streams until stopped, as a real sensor's does.
    config.endlessOnZeroScans = true;
    config.scanPeriodMs = scanPeriodMs;
    if (replay) {
        try {
            // Loaded before the sensor is made, so a recording that is refused leaves nothing
            // running.
            config.replay = cli::loadReplay(*replay);
        } catch (const cli::UsageError &e) {
            raise(Failure::Argument, e.what());
        }
    }
    sensor_ = std::make_unique<sim::Sensor>(config);
    sensor_->start();
}

// Resetting an empty pointer does nothing, so a second call is harmless.
void Simulator::close() { sensor_.reset(); }

const sim::Sensor &Simulator::sensor() const {
    if (!sensor_) raise(Failure::General, "the simulator is closed");
    return *sensor_;
}

sim::Sensor &Simulator::sensor() {
    if (!sensor_) raise(Failure::General, "the simulator is closed");
    return *sensor_;
}

void Simulator::damageReplies(const std::string &prefix, int times) {
    // Lines of a reply: echo, status, time stamp (SCIP2), then the data.
    const size_t firstDataLine = sensor().protocol() == 2 ? 3 : 2;
    sensor().inject(prefix, sim::faults::corrupt(firstDataLine, 0, '~'), times);
}

// Refers to a string inside the sensor, valid only until close().
const std::string &Simulator::path() const { return sensor().path(); }
int Simulator::protocol() const { return sensor().protocol(); }
int Simulator::bitrate() const { return sensor().bitrate(); }
bool Simulator::laserOn() const { return sensor().laserOn(); }

std::vector<std::string> Simulator::commands() const {
    // A copy, so cutting off the line feeds leaves the sensor's own record as it is.
    std::vector<std::string> commands = sensor().commands();
    for (std::string &command : commands)
        if (!command.empty() && command.back() == '\n') command.pop_back();
    return commands;
}

std::vector<py::array_t<int>> Simulator::sentScans() const {
    std::vector<py::array_t<int>> scans;
    for (const std::vector<int> &values : sensor().sentScans()) scans.push_back(arrayOf(values));
    return scans;
}

py::array_t<int> Simulator::scene(int first, int last, int group, int chars) {
    return arrayOf(sim::Sensor::sceneRanges(first, last, group, chars));
}

}  // namespace pyrf

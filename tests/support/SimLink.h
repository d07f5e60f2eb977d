// A library handle on the line of a simulated sensor, for the exchange and
// command tests.
#ifndef RANGEFINDER_TESTS_SIMLINK_H
#define RANGEFINDER_TESTS_SIMLINK_H

#include "SimSensor.h"
#include "scip.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace testlink {

// The simulator served, and a handle opened at its rate with the protocol
// version and state that connecting would leave (no probe, to stay fast).
struct SimLink {
    sim::Sensor sensor;
    tPort *port = nullptr;

    explicit SimLink(const sim::Config &config = sim::Config()) : sensor(config) {
        sensor.start();
        port = openPort(sensor.path().c_str(), config.bitrate);
        if (port == nullptr) {
            ADD_FAILURE() << "could not open " << sensor.path();
            return;
        }
        port->version = config.protocol;
        port->state = config.protocol == 1 ? STATE_LASER_ON : STATE_LASER_OFF;
    }
    ~SimLink() {
        if (port != nullptr) closePort(port);
    }
    SimLink(const SimLink &) = delete;
    SimLink &operator=(const SimLink &) = delete;

    int hostSpeed() const { return static_cast<int>(getBitrate(fileno(port->stream))); }
};

inline sim::Config protocol1() {
    sim::Config config;
    config.protocol = 1;
    return config;
}

// A fault that applies only to the n-th reply its prefix matches (from 0);
// inject it with times < 0. A measurement's own reply is reply 0 and its
// blocks follow.
inline sim::Fault onReply(int n, sim::Fault fault) {
    auto seen = std::make_shared<int>(0);
    return [n, fault, seen](sim::Lines &reply) {
        if ((*seen)++ == n) fault(reply);
    };
}

// A SCIP2 data line carrying these values, with its check character.
inline std::string scip2DataLine(const std::vector<int> &values, int width) {
    std::string text;
    for (int v : values) text += sim::encode(v, width);
    return text + sim::checkChar(text) + "\n";
}

// Rewrites the last data line of a reply (the line before its end line).
inline sim::Fault editLastDataLine(std::function<void(std::string &line)> edit) {
    return [edit](sim::Lines &reply) {
        if (reply.size() >= 2) edit(reply[reply.size() - 2]);
    };
}

// Gives line `index` of a reply the check character of its characters
// again, after another fault changed them: the line is then sound on the
// wire and only its content is odd.
inline sim::Fault resealLine(size_t index) {
    return [index](sim::Lines &reply) {
        if (index >= reply.size() || reply[index].size() < 2) return;
        std::string &line = reply[index];
        line[line.size() - 2] = sim::checkChar(line.substr(0, line.size() - 2));
    };
}

// A returned value array as a vector, for comparing whole scans.
inline std::vector<int> toVector(const int *values, int count) { return std::vector<int>(values, values + count); }

// The full SCIP2 status line of a two-character code.
inline std::string scip2Status(const std::string &code) { return code + sim::checkChar(code) + "\n"; }

}  // namespace testlink

#endif

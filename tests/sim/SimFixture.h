// A started sensor and a host line open on it.
#ifndef RANGEFINDER_TESTS_SIM_SIMFIXTURE_H
#define RANGEFINDER_TESTS_SIM_SIMFIXTURE_H

#include "HostLine.h"
#include "SimSensor.h"

#include <memory>
#include <string>
#include <vector>

struct SimOnLine {
    explicit SimOnLine(const sim::Config &config = sim::Config(), int hostRate = 19200)
        : sensor(config), host(sensor.path(), hostRate) {
        sensor.start();
    }
    std::vector<std::string> exchange(const std::string &command) {
        host.send(command);
        return host.readReply();
    }
    sim::Sensor sensor;
    HostLine host;
};

inline sim::Config protocol1() {
    sim::Config c;
    c.protocol = 1;
    return c;
}

// Decodes six-bit characters, most significant first.
inline int decode(const std::string &text) {
    int value = 0;
    for (char c : text) value = (value << 6) + (c - 0x30);
    return value;
}

#endif

/*
 * Turns the text of a sensor's parameter report into numbers. For a SCIP2 port the library's
 * console output is diverted into a list of lines during the exchange, then the routing is put
 * back and the lines are searched for four known fields. A null port, another protocol version or
 * a failed exchange yields the defaults, with `reported` false.
 */
#include "SensorParameters.h"

#include <cstdlib>
#include <cstring>

namespace cli {

namespace {

// "KEY:VALUE;C" as a positive number, or 0.
int fieldValue(const std::string &line, const char *key) {
    const size_t keyLength = std::strlen(key);
    // The colon must follow the key at once: for DMIN, "DMIN:20;?" gives 20, while "DMINX:20"
    // gives 0.
    if (line.compare(0, keyLength, key) != 0 || line.size() <= keyLength || line[keyLength] != ':') return 0;
    const char *start = line.c_str() + keyLength + 1;
    char *end = nullptr;
    const long value = std::strtol(start, &end, 10);
    if (end == start || (*end != ';' && *end != '\0') || value <= 0 || value > 1000000) return 0;
    return static_cast<int>(value);
}

void collect(int kind, const char *line, void *user) {
    if (kind == SCIP_CONSOLE_PROGRESS) {
        static_cast<std::vector<std::string> *>(user)->emplace_back(line);
    } else {
        fprintf(stderr, "%s\n", line);
    }
}

}  // namespace

SensorParameters parseParameterReport(const std::vector<std::string> &lines) {
    SensorParameters p;
    for (const std::string &line : lines) {
        int *field = nullptr;
        int value = 0;
        if ((value = fieldValue(line, "DMIN")) > 0)
            field = &p.minRangeMm;
        else if ((value = fieldValue(line, "DMAX")) > 0)
            field = &p.maxRangeMm;
        else if ((value = fieldValue(line, "ARES")) > 0)
            field = &p.stepsPerTurn;
        else if ((value = fieldValue(line, "SCAN")) > 0)
            field = &p.turnsPerMinute;
        if (field != nullptr) {
            *field = value;
            p.reported = true;
        }
    }
    // Contradictory limits discard the whole report: DMIN:6000 without a DMAX meets the default
    // 5600 and resets all fields, `reported` included.
    if (p.maxRangeMm <= p.minRangeMm) p = SensorParameters{};
    return p;
}

SensorParameters readSensorParameters(tPort *port) {
    if (port == nullptr || port->version != 2) return SensorParameters{};
    std::vector<std::string> lines;
    // The library gets a pointer to a local list, so the routing must change again before this
    // function returns, whatever the result.
    scipSetConsole(collect, &lines);
    const int result = scip2ShowParameter(port);
    // Back to the program's routing: both kinds on the standard error stream.
    scipSetConsoleStreams(stderr, stderr);
    if (result != 0) return SensorParameters{};
    return parseParameterReport(lines);
}

}  // namespace cli

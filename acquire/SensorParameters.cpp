/*
 * Turns the sensor's parameter report into numbers, with the struct's defaults to fall back on.
 * readSensorParameters captures the library's progress lines through progressLinesOf and hands
 * them to parseParameterReport, which tries each line against a table of keys. A failed exchange
 * or a contradictory report gives plain defaults, with `reported` false.
 */
#include "SensorParameters.h"

#include "SensorReports.h"

#include <cstdlib>
#include <cstring>

namespace cli {

namespace {

// "KEY:VALUE;C" as a whole number from `least` to a million, or -1.
int fieldValue(const std::string &line, const char *key, int least) {
    const size_t keyLength = std::strlen(key);
    if (line.compare(0, keyLength, key) != 0 || line.size() <= keyLength || line[keyLength] != ':') return -1;
    const char *start = line.c_str() + keyLength + 1;
    char *end = nullptr;
    const long value = std::strtol(start, &end, 10);
    // For DMIN, "DMIN:20;?" stops at the ';' and gives 20, while "DMIN:20mm" gives -1. A number
    // too big for long comes back as LONG_MAX and fails the upper limit, which also keeps the cast
    // to int lossless.
    if (end == start || (*end != ';' && *end != '\0') || value < least || value > 1000000) return -1;
    return static_cast<int>(value);
}

}  // namespace

SensorParameters parseParameterReport(const std::vector<std::string> &lines) {
    SensorParameters p;
    // Steps may be 0; what the times divide by may not.
    const struct {
        const char *key;
        int SensorParameters::*field;
        int least;
    } fields[] = {{"DMIN", &SensorParameters::minRangeMm, 1},     {"DMAX", &SensorParameters::maxRangeMm, 1},
                  {"ARES", &SensorParameters::stepsPerTurn, 1},   {"SCAN", &SensorParameters::turnsPerMinute, 1},
                  {"AMIN", &SensorParameters::firstStep, 0},      {"AMAX", &SensorParameters::lastStep, 0},
                  {"AFRT", &SensorParameters::frontStep, 0}};
    for (const std::string &line : lines) {
        for (const auto &field : fields) {
            const int value = fieldValue(line, field.key, field.least);
            if (value < 0) continue;
            p.*field.field = value;
            p.reported = true;
        }
    }
    // Checked once all lines are in, since fields may come in any order. A missing field takes
    // part with its default: DMIN 6000 without DMAX meets 5600 and discards the whole report.
    if (p.maxRangeMm <= p.minRangeMm || p.lastStep < p.firstStep) p = SensorParameters{};
    return p;
}

SensorParameters readSensorParameters(tPort *port) {
    if (port == nullptr || port->version != 2) return SensorParameters{};
    int result = 0;
    const std::vector<std::string> lines = progressLinesOf([port] { return scip2ShowParameter(port); }, result);
    if (result != 0) return SensorParameters{};
    return parseParameterReport(lines);
}

}  // namespace cli

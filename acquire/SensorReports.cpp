/*
 * Captures the text the library shows on its console and splits it into named fields.
 * progressLinesOf redirects the console around one call, reportLines turns a failed call into an
 * exception, and reportFields picks out the fields. readSensorReports runs them for one report
 * after another, so the first failure ends the reading.
 */
#include "SensorReports.h"

#include "Errors.h"

#include <cstdio>

namespace cli {

namespace {

// `user` is the vector that progressLinesOf registered with the console, so this may run only
// while that vector lives.
void collect(int kind, const char *line, void *user) {
    if (kind == SCIP_CONSOLE_PROGRESS) {
        static_cast<std::vector<std::string> *>(user)->emplace_back(line);
    } else {
        fprintf(stderr, "%s\n", line);
    }
}

// A space or small letter before the colon rules a line out, as in "host time: ...".
bool isFieldName(const std::string &line, size_t colon) {
    if (colon == 0 || colon == std::string::npos) return false;
    for (size_t i = 0; i < colon; ++i)
        if (line[i] < 'A' || line[i] > 'Z') return false;
    return true;
}

std::vector<std::string> reportLines(int (*show)(tPort *), tPort *port, const char *what) {
    int result = 0;
    std::vector<std::string> lines = progressLinesOf([&] { return show(port); }, result);
    if (result != 0) throw SensorError(std::string(what) + " failed (result " + std::to_string(result) + ")");
    return lines;
}

}  // namespace

std::vector<std::string> progressLinesOf(const std::function<int()> &call, int &result) {
    std::vector<std::string> lines;
    scipSetConsole(collect, &lines);
    result = call();
    // The library holds the address of `lines` until this call, so it has to come before the
    // return.
    scipSetConsoleStreams(stderr, stderr);
    return lines;
}

ReportFields reportFields(const std::vector<std::string> &lines, int protocol) {
    ReportFields fields;
    for (const std::string &line : lines) {
        const size_t colon = line.find(':');
        if (!isFieldName(line, colon)) continue;
        std::string value = line.substr(colon + 1);
        if (protocol == 2) {
            const size_t check = value.rfind(';');
            // The last ';' must have exactly one character after it: "20;?" has it at 2 with size
            // 4 and becomes "20", while "20;" is skipped.
            if (check == std::string::npos || check + 2 != value.size()) continue;
            value.erase(check);
        }
        fields.emplace_back(line.substr(0, colon), value);
    }
    return fields;
}

SensorReports readSensorReports(tPort *port) {
    SensorReports reports;
    const int protocol = port->version;
    reports.version = reportFields(reportLines(scipShowVersion, port, "the version report"), protocol);
    // For SCIP1 the other reports stay empty and `clocks` stays false.
    if (protocol == 1) return reports;
    reports.parameters = reportFields(reportLines(scip2ShowParameter, port, "the parameter report"), 2);
    reports.status = reportFields(reportLines(scip2ShowStatus, port, "the status report"), 2);
    // The library shows the clocks as "host time: S.U [s] ..." and
    // "sensor time: N [ms] since boot".
    bool host = false, sensor = false;
    for (const std::string &line : reportLines(scip2ShowTime, port, "the time report")) {
        // Once a clock has been read, || skips its sscanf on later lines, so the first match
        // stands.
        host = host || sscanf(line.c_str(), "host time: %lf [s]", &reports.hostTime) == 1;
        sensor = sensor || sscanf(line.c_str(), "sensor time: %llu [ms]", &reports.sensorTimeMs) == 1;
    }
    reports.clocks = host && sensor;
    return reports;
}

}  // namespace cli

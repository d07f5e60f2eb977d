/*
 * Fills the summary from the library: its report printers are run and the lines they give are
 * parsed, and the angles come from two values of step2rad().
 */
#include "SensorInfo.h"

#include <SensorReports.h>

#include <cmath>

namespace view {

void readReports(tPort *port, SensorSummary &summary) {
    const int protocol = port->version;
    auto report = [protocol](int (*show)(tPort *), tPort *handle) {
        int result = 0;
        const std::vector<std::string> lines = cli::progressLinesOf([&] { return show(handle); }, result);
        return result == 0 ? cli::reportFields(lines, protocol) : Report();
    };
    summary.version = report(scipShowVersion, port);
    if (protocol == 1) return;
    summary.parameters = report(scip2ShowParameter, port);
    summary.status = report(scip2ShowStatus, port);
}

void readAngles(SensorSummary &summary) {
    // The page places values as the library's step2rad() does.
    const double perStep = step2rad(1) - step2rad(0);
    summary.stepsPerTurn = static_cast<int>(std::lround(2 * M_PI / perStep));
    // Counts the steps from step 0 up to angle 0: with step 0 at -135 degrees and 1024 steps a
    // turn, that is 384.
    summary.frontStep = static_cast<int>(std::lround(-step2rad(0) / perStep));
}

}  // namespace view

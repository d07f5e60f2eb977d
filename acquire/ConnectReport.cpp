#include "ConnectReport.h"

#include "Notes.h"

#include <scip.h>

#include <cstdio>
#include <cstring>

namespace cli {

namespace {

// The line with which the library gives up the quick probes.
const char kFullDetection[] = "No answer to the quick probes";

}  // namespace

ConnectReport::ConnectReport(bool verbose) : verbose_(verbose) {
    if (!verbose_) scipSetConsole(take, this);
}

ConnectReport::~ConnectReport() {
    if (verbose_) return;
    closeProbe();
    scipSetConsoleStreams(stderr, stderr);
}

void ConnectReport::take(int kind, const char *line, void *self) {
    // The failures during a connection are those of probes at a wrong rate
    // or in the other protocol; the one that matters, that nothing answered,
    // the caller says.
    if (kind == SCIP_CONSOLE_PROGRESS) static_cast<ConnectReport *>(self)->progress(line);
}

// The library's progress lines of a connection, as scip.h names them.
void ConnectReport::progress(const char *line) {
    int version = 0;
    int rate = 0;
    if (sscanf(line, "Quick probe in SCIP%d at %d bps", &version, &rate) == 2) {
        closeProbe();
        probeVersion_ = version;
        probeRate_ = rate;
    } else if (sscanf(line, "Connected at %d bps", &rate) == 1) {
        probeVersion_ = 0;
    } else if (sscanf(line, "Measurement blocks on the line; sending QT at %d bps", &rate) == 1) {
        probeVersion_ = 0;  // the probe met a sensor, one left measuring
        note("measurement blocks on the line at %d bps: the sensor was left measuring; stopping it (QT)", rate);
    } else if (strncmp(line, kFullDetection, sizeof kFullDetection - 1) == 0) {
        closeProbe();
        note("no quick probe answered; trying every bit rate in both protocols, which can take about 10 s");
    } else if (sscanf(line, "Could not connect at %d bps", &rate) == 1) {
        note("no answer at %d bps in SCIP1 or SCIP2", rate);
    }
}

void ConnectReport::closeProbe() {
    if (probeVersion_ != 0) note("no answer at %d bps in SCIP%d", probeRate_, probeVersion_);
    probeVersion_ = 0;
}

}  // namespace cli

// Connecting with bit rate and protocol detection; steps and angles.
#include "scip.h"
#include "scipCommand.h"
#include "scipConsole.h"
#include "scipDrain.h"
#include "scipIo.h"
#include "scipPort.h"
#include "scipWire.h"

#include <cstdlib>
#include <cstring>

using scip::kLineBufSize;

namespace {

// Radians per step: 1024 steps make a full turn.
constexpr double kRadPerStep = 0.006135923151542565;
// The step that lies straight ahead, at the angle 0.
constexpr int kFrontStep = 384;

// A probe or flush found a line that never falls silent, not even after
// "QT" (kEndlessLine) or where no "QT" was sent (kUnendingLine: no SCIP2
// blocks showed on a line of unknown protocol): nothing answers commands at
// this rate. A sensor measuring at another rate looks so (its blocks are
// noise here), so the other rates are still tried.
constexpr int kEndlessLine = -4;
constexpr int kUnendingLine = -5;

bool neverSilent(int result) { return result == kEndlessLine || result == kUnendingLine; }

int outcomeOf(scip::DrainResult drained) {
    if (drained == scip::DrainResult::endless) return kEndlessLine;
    if (drained == scip::DrainResult::unending) return kUnendingLine;
    return 0;
}

// Drops the rest of a probe's reply, silently, up to its end line or a
// pause; a reply that outlasts the deadline is reported and drained.
void readReplyToEnd(tPort *port, const scip::Deadline &deadline) {
    char line[kLineBufSize];
    while (scip::readLine(port->stream, line, deadline)) {
        if (scip::isEndLine(line)) return;
    }
    scip::lineMissing(port, deadline, SCIP_FAILURE_LINE_LOST, nullptr, false);
}

// Sends a version request and reads its reply to the end, whatever the
// exchange said. A missing echo or status is not drained here: the probes
// flush the line before their next step anyway.
int sendProbe(tPort *port, const char *cmd, int version) {
    const scip::Deadline deadline =
        scip::replyDeadline(port, cmd, scip::commandReply(strlen(cmd)) + scip::kLongestReport);
    int result = scip::exchange(port, cmd, version, deadline, scip::OnSilence::leave);
    readReplyToEnd(port, deadline);
    return result;
}

// 0 when the line fell silent, else what the flush met.
int flushOutcome(tPort *port) { return outcomeOf(scip::flushLine(port->stream, port)); }

int tryScip2(tPort *port) {
    if (const int flushed = flushOutcome(port)) return flushed;
    scip::progress("Trying to communicate in SCIP2 ...\n");
    if (sendProbe(port, scip::kScip2VersionRequest, 2) == 0) {
        scip::progress("Communicating in SCIP2\n");
        port->version = 2;
        port->state = STATE_LASER_OFF;
        return 2;
    }
    const int flushed = flushOutcome(port);
    return flushed != 0 ? flushed : -1;
}

int tryScip1Then2(tPort *port) {
    if (const int flushed = flushOutcome(port)) return flushed;
    scip::progress("Trying to communicate in SCIP1 ...\n");
    if (sendProbe(port, scip::kScip1VersionRequest, 1) == 0) {
        scip::progress("Communicating in SCIP1\n");
        port->version = 1;
        port->state = STATE_LASER_ON;
        return 1;
    }
    return tryScip2(port);
}

bool probeSucceeded(int result) { return result == 1 || result == 2; }

tPort *connectWith(const char *device, int (*probe)(tPort *)) {
    tPort *port = nullptr;
    for (int rate : scip::kSensorRates) {
        scip::progress("Connecting at %d bps ...\n", rate);
        int result = -1;
        if (port == nullptr) {
            scip::DrainResult drained = scip::DrainResult::silent;
            port = scip::openLine(device, rate, &drained);
            if (port == nullptr) return nullptr;
            if (outcomeOf(drained) != 0) result = outcomeOf(drained);
        } else if (setupPort(fileno(port->stream), rate) != 0) {
            scip::systemFailure(SCIP_FAILURE_DEVICE, "Could not set terminal parameters ");
            scip::discardPort(port);
            return nullptr;
        }
        if (!neverSilent(result)) result = probe(port);
        if (probeSucceeded(result)) {
            scip::progress("Connected at %d bps\n\n", rate);
            return port;
        }
        if (result == kEndlessLine)
            scip::failure(SCIP_FAILURE_ENDLESS, "Could not connect : the line does not fall silent, not even after QT\n");
        else if (result == kUnendingLine)
            scip::failure(SCIP_FAILURE_ENDLESS, "Could not connect : the line does not fall silent\n");
        scip::progress("Could not connect at %d bps\n\n", rate);
    }
    scip::discardPort(port);
    scip::setFailure(SCIP_FAILURE_NO_SENSOR);
    return nullptr;
}

}  // namespace

extern "C" {

int scipTryComm(tPort *port) {
    scip::CallScope scope(port);
    int result = tryScip2(port);
    return neverSilent(result) ? -1 : result;
}

int scipTryComm2(tPort *port) {
    scip::CallScope scope(port);
    int result = tryScip1Then2(port);
    return neverSilent(result) ? -1 : result;
}

tPort *scipConnect(const char *device) {
    scip::CallScope scope(nullptr);
    return connectWith(device, tryScip2);
}

tPort *scipConnect2(const char *device) {
    scip::CallScope scope(nullptr);
    return connectWith(device, tryScip1Then2);
}

int id2step(int first, int group, int id) {
    unsigned g = group == 0 ? 1u : static_cast<unsigned>(group);
    // int arithmetic, computed unsigned so that wrap-around is defined.
    return static_cast<int>(static_cast<unsigned>(first) + static_cast<unsigned>(id) * g);
}

double step2rad(int step) { return (static_cast<double>(step) - kFrontStep) * kRadPerStep; }

}  // extern "C"

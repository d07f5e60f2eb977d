// Connecting with bit rate and protocol detection; steps and angles.
#include "scip.h"
#include "scipConsole.h"
#include "scipIo.h"
#include "scipPort.h"

#include <cstdlib>

using scip::discardPort;
using scip::kLineBufSize;

namespace {

// Radians per step: 1024 steps make a full turn.
constexpr double kRadPerStep = 0.006135923151542565;
// The step that lies straight ahead, at the angle 0.
constexpr int kFrontStep = 384;

// Drops the rest of a probe's reply, silently, up to its end line or a pause.
void readReplyToEnd(tPort *port) {
    char line[kLineBufSize];
    while (scip::readLine(port->stream, line) && !scip::isEndLine(line)) {
    }
}

bool probeSucceeded(int result) { return result == 1 || result == 2; }

tPort *connectWith(const char *device, int (*probe)(tPort *)) {
    static const int kRates[] = {19200, 57600, 115200};
    tPort *port = nullptr;
    for (int rate : kRates) {
        scip::progress("Connecting at %d bps ...\n", rate);
        if (port == nullptr) {
            port = openPort(device, rate);
            if (port == nullptr) return nullptr;
        } else if (setupPort(fileno(port->stream), rate) != 0) {
            scip::systemFailure("Could not set terminal parameters ");
            discardPort(port);
            return nullptr;
        }
        if (probeSucceeded(probe(port))) {
            scip::progress("Connected at %d bps\n\n", rate);
            return port;
        }
        scip::progress("Could not connect at %d bps\n\n", rate);
    }
    discardPort(port);
    return nullptr;
}

}  // namespace

extern "C" {

int scipTryComm(tPort *port) {
    flushSensorBuf(port->stream);
    scip::progress("Trying to communicate in SCIP2 ...\n");
    int result = scipSendCmd(port, "VV\n", 2);
    readReplyToEnd(port);
    if (result == 0) {
        scip::progress("Communicating in SCIP2\n");
        port->version = 2;
        port->state = STATE_LASER_OFF;
        return 2;
    }
    flushSensorBuf(port->stream);
    return -1;
}

int scipTryComm2(tPort *port) {
    flushSensorBuf(port->stream);
    scip::progress("Trying to communicate in SCIP1 ...\n");
    int result = scipSendCmd(port, "V\n", 1);
    readReplyToEnd(port);
    if (result == 0) {
        scip::progress("Communicating in SCIP1\n");
        port->version = 1;
        port->state = STATE_LASER_ON;
        return 1;
    }
    return scipTryComm(port);
}

tPort *scipConnect(const char *device) { return connectWith(device, scipTryComm); }

tPort *scipConnect2(const char *device) { return connectWith(device, scipTryComm2); }

int id2step(int first, int group, int id) {
    unsigned g = group == 0 ? 1u : static_cast<unsigned>(group);
    // int arithmetic, computed unsigned so that wrap-around is defined.
    return static_cast<int>(static_cast<unsigned>(first) + static_cast<unsigned>(id) * g);
}

double step2rad(int step) { return (static_cast<double>(step) - kFrontStep) * kRadPerStep; }

}  // extern "C"

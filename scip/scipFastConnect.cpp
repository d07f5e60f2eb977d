// Connecting quickly where the bit rate or the protocol is known: a version
// request with short waits at each candidate, before the full detection; and
// closing without the wait for silence.
#include "scip.h"
#include "scipConsole.h"
#include "scipIo.h"
#include "scipPort.h"

#include <cstring>
#include <stdio_ext.h>
#include <termios.h>
#include <utility>

using scip::kLineBufSize;

namespace {

// A read waits this long (tenths of a second, the terminal's VTIME unit) for
// the next character; a sensor at the right rate answers a version request
// within a few milliseconds, a line at the wrong rate stays silent.
constexpr cc_t kShortWaitTenths = 1;
// A probe gives up after this long even when characters keep coming (noise
// at a wrong rate, a sensor left measuring).
constexpr double kProbeGiveUpSeconds = 0.5;

const int kAllRates[] = {19200, 57600, 115200};

struct Protocol {
    int version;
    const char *request;  // sent after a line feed that ends any partial line
    const char *echo;
    const char *normalStatus;
    int stateAfter;
};

const Protocol kScip2 = {2, "\nVV\n", "VV\n", "00P\n", STATE_LASER_OFF};
const Protocol kScip1 = {1, "\nV\n", "V\n", "0\n", STATE_LASER_ON};

// The line at a rate with short waits, both queues emptied.
bool setShortWaits(tPort *port, int bps) {
    int fd = fileno(port->stream);
    if (setupPort(fd, bps) != 0) return false;
    termios tio;
    if (tcgetattr(fd, &tio) != 0) return false;
    tio.c_cc[VTIME] = kShortWaitTenths;
    if (tcsetattr(fd, TCSANOW, &tio) != 0) return false;
    tcflush(fd, TCIOFLUSH);
    return true;
}

// Reads the next line within the probe's time, waiting no longer for a
// character than the short wait.
bool readBefore(tPort *port, char *line, const scip::Deadline &giveUp) {
    return scip::readLine(port->stream, line, giveUp, kShortWaitTenths * 100);
}

// True if the line ends in the echo: noise without a line feed may come
// right before it.
bool endsInEcho(const char *line, const char *echo) {
    const size_t length = strlen(line), echoLength = strlen(echo);
    return length >= echoLength && strcmp(line + length - echoLength, echo) == 0;
}

// Drops what an earlier probe left, in the system's queue and in the
// stream's own buffer, so that its late lines cannot run into this reply.
void dropPendingInput(tPort *port) {
    tcflush(fileno(port->stream), TCIFLUSH);
    __fpurge(port->stream);
}

// Sends the version request and reads its whole reply: true when the echo,
// the normal status and the end line came, in that order, in time. Lines
// before the echo (the reply to a partial line, noise) are skipped.
bool probe(tPort *port, const Protocol &protocol) {
    dropPendingInput(port);
    if (!scip::writeAll(port->stream, protocol.request, strlen(protocol.request))) return false;
    const scip::Deadline giveUpAt(kProbeGiveUpSeconds, protocol.echo);
    char line[kLineBufSize];
    do {
        if (!readBefore(port, line, giveUpAt)) return false;
    } while (!endsInEcho(line, protocol.echo));
    if (!readBefore(port, line, giveUpAt)) return false;
    bool normal = strcmp(line, protocol.normalStatus) == 0;
    do {
        if (!readBefore(port, line, giveUpAt)) return false;
    } while (!scip::isEndLine(line));
    return normal;
}

// Tries each rate with each protocol; true with the handle set up as the
// full detection leaves it.
bool probeCandidates(tPort *port, const int *rates, int rateCount, const Protocol *const *protocols) {
    for (int r = 0; r < rateCount; ++r) {
        if (!setShortWaits(port, rates[r])) return false;
        for (int p = 0; p < 2; ++p) {
            const Protocol &protocol = *protocols[p];
            scip::progress("Quick probe in SCIP%d at %d bps ...\n", protocol.version, rates[r]);
            if (!probe(port, protocol)) continue;
            // Back to the library's normal half-second waits.
            if (setupPort(fileno(port->stream), rates[r]) != 0) return false;
            port->version = protocol.version;
            port->state = protocol.stateAfter;
            scip::progress("Connected at %d bps in SCIP%d\n\n", rates[r], protocol.version);
            return true;
        }
    }
    return false;
}

}  // namespace

extern "C" {

tPort *scipConnectFast(const char *device, int bps, int version) {
    if ((bps != 0 && bitrate(bps) == 0) || version < 0 || version > 2) {
        scip::failure("INVALID CONNECT HINT : %d bps, SCIP%d\n", bps, version);
        return nullptr;
    }
    // The hinted rate first, then the sensor's own rates.
    int rates[1 + sizeof kAllRates / sizeof kAllRates[0]];
    int rateCount = 0;
    if (bps != 0) rates[rateCount++] = bps;
    for (int rate : kAllRates)
        if (rate != bps) rates[rateCount++] = rate;
    const Protocol *protocols[2] = {&kScip2, &kScip1};
    if (version == 1) std::swap(protocols[0], protocols[1]);

    tPort *port = scip::openPortUnflushed(device, rates[0]);
    if (port == nullptr) return nullptr;
    if (probeCandidates(port, rates, rateCount, protocols)) return port;
    scip::discardPort(port);
    scip::progress("No answer to the quick probes; trying every bit rate and protocol\n\n");
    return scipConnect2(device);
}

int scipCloseFast(tPort *port) {
    if (port == nullptr) return 1;
    scip::discardPort(port);
    return 0;
}

}  // extern "C"

// Connecting quickly where the bit rate or the protocol is known: a version
// request with short waits at each candidate, before the full detection; and
// closing without the wait for silence. A sensor that an earlier program
// left measuring shows its blocks instead of a clean reply: it is stopped
// and asked again, so that no later reply meets the old measurement.
#include "scip.h"
#include "scipConsole.h"
#include "scipDrain.h"
#include "scipIo.h"
#include "scipReply.h"
#include "scipPort.h"
#include "scipWire.h"

#include <cstring>
#include <poll.h>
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
// at a wrong rate); scan data at this rate moves the give-up (see probe()).
constexpr double kProbeGiveUpSeconds = 0.5;
// A sensor at rest sends nothing after its reply; a measurement's next block
// follows within a few characters' time. Waiting this long tells the two
// apart at a small cost to every connection.
constexpr int kQuietAfterReplyMs = 20;
// What is looked through of the input that waited on the line before the
// first probe: two of the longest blocks hold a block header wherever they
// start.
constexpr size_t kPendingLookBytes = 2 * scip::kLongestFiniteReplyBytes;

struct Protocol {
    int version;
    const char *request;  // sent after a line feed that ends any partial line
    const char *echo;
    const char *normalStatus;
    int stateAfter;
};

const Protocol kScip2 = {2, "\nVV\n", scip::kScip2VersionRequest, scip::kScip2NormalStatus, STATE_LASER_OFF};
const Protocol kScip1 = {1, "\nV\n", scip::kScip1VersionRequest, scip::kScip1NormalStatus, STATE_LASER_ON};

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

// A whole line of at least a full data line's encoded characters, as the
// data lines of scan replies in both protocols are.
bool isDataLine(const char *line, size_t length) {
    if (length <= scip::kDataCharsPerLine || line[length - 1] != '\n') return false;
    for (size_t i = 0; i < scip::kDataCharsPerLine; ++i)
        if (!scip::isEncoded(line[i])) return false;
    return true;
}

// What the lines read, one after another, say of the sensor behind them:
// whether a measurement runs (a block header, or two full SCIP2 data lines
// in a row, which only scan data has), and whether a scan reply is under way
// at this rate.
class LineWatch {
public:
    void see(const char *line) {
        const size_t length = strlen(line);
        const bool fullChecked =
            length == scip::kDataCharsPerLine + scip::kDataLineFraming && scip::lineCheckFits(line, length);
        checkedInRow_ = fullChecked ? checkedInRow_ + 1 : 0;
        if (blocks_.completes(line) || checkedInRow_ >= 2) measuring_ = true;
        if (isDataLine(line, length)) scanData_ = true;
    }
    bool measuring() const { return measuring_; }
    bool scanData() const { return scanData_; }

private:
    scip::MeasureBlockWatch blocks_;
    int checkedInRow_ = 0;
    bool measuring_ = false;
    bool scanData_ = false;
};

// Looks through what the line held before anything was sent, without
// waiting for more: a sensor left measuring while nobody read has filled
// it with blocks. What is not looked at is dropped by the first probe.
bool pendingShowsMeasurement(tPort *port) {
    const scip::Deadline giveUpAt(kProbeGiveUpSeconds, "the waiting input");
    LineWatch watch;
    char line[kLineBufSize];
    for (size_t seen = 0; seen < kPendingLookBytes && scip::readLine(port->stream, line, giveUpAt, 0);) {
        watch.see(line);
        if (watch.measuring()) return true;
        seen += strlen(line);
    }
    return false;
}

// True if nothing follows a reply, neither in the stream's buffer nor on
// the line within a short wait.
bool quietAfterReply(tPort *port) {
    const char *held;
    if (scip::LineReader(port->stream).peek(&held) > 0) return false;
    pollfd line{fileno(port->stream), POLLIN, 0};
    return poll(&line, 1, kQuietAfterReplyMs) == 0;
}

// Sends "QT" and reads its reply (its echo, the normal status, the end
// line), skipping the blocks still on their way; true when it came. What
// was read before is dropped, so that no piece of a line runs into the echo.
bool stopMeasurement(tPort *port) {
    dropPendingInput(port);
    const scip::Deadline deadline = scip::Deadline::forReply(
        port->stream, scip::kDrainBound + scip::commandReply(strlen(scip::kStopMeasurement)), "QT");
    if (!scip::sendStop(port->stream, &port->state, deadline)) return false;
    char line[kLineBufSize];
    bool afterEcho = false;
    while (scip::readLine(port->stream, line, deadline)) {
        if (afterEcho && strcmp(line, kScip2.normalStatus) == 0)
            return scip::readLine(port->stream, line, deadline) && scip::isEndLine(line);
        afterEcho = endsInEcho(line, scip::kStopMeasurement);
    }
    return false;
}

enum class Answer {
    normal,     // the echo, the normal status and the end line, and then quiet
    none,       // no such reply in time
    measuring,  // blocks of a measurement came around or after the reply
};

// True if the line is short enough to be a status line (SCIP1: a digit or
// two, SCIP2: two characters and the check character, then the line feed).
bool isStatusLength(const char *line) { return strlen(line) <= scip::kStatusLineBytes; }

// Sends the version request and reads its whole reply, watching what comes
// around it. Lines before the echo (the reply to a partial line, noise, the
// rest of a reply under way) are skipped; an echo not followed by a status
// line was the tail of a data line. Scan data at this rate moves the give-up
// to the longest finite reply's time: the sensor answers once it is through.
Answer probe(tPort *port, const Protocol &protocol) {
    dropPendingInput(port);
    if (!scip::writeAll(port->stream, protocol.request, strlen(protocol.request))) return Answer::none;
    scip::Deadline giveUpAt(kProbeGiveUpSeconds, protocol.echo);
    LineWatch watch;
    bool extended = false, afterEcho = false;
    char line[kLineBufSize];
    for (;;) {
        if (!readBefore(port, line, giveUpAt)) return Answer::none;
        watch.see(line);
        if (watch.measuring()) return Answer::measuring;
        if (watch.scanData() && !extended) {
            giveUpAt = scip::Deadline::forReply(port->stream, scip::kDrainBound, protocol.echo);
            extended = true;
        }
        if (afterEcho && isStatusLength(line)) break;
        afterEcho = endsInEcho(line, protocol.echo);
    }
    const bool normal = strcmp(line, protocol.normalStatus) == 0;
    do {
        if (!readBefore(port, line, giveUpAt)) return Answer::none;
    } while (!scip::isEndLine(line));
    if (!normal) return Answer::none;
    // Only SCIP2 measures without end; a SCIP1 connection waits for nothing more.
    if (protocol.version == 2 && !quietAfterReply(port)) return Answer::measuring;
    // Between two blocks a measurement can leave the line quiet for a whole
    // scan period (ten, with an interval), longer than the wait above, so a
    // SCIP2 sensor is sent "QT" all the same: no sensor is left measuring,
    // and the handle's STATE_LASER_OFF holds of a laser left on too.
    if (protocol.version == 2 && !stopMeasurement(port)) return Answer::none;
    return Answer::normal;
}

Answer probeAt(tPort *port, const Protocol &protocol, int bps) {
    scip::progress("Quick probe in SCIP%d at %d bps ...\n", protocol.version, bps);
    return probe(port, protocol);
}

// A measurement is SCIP2's: stopped, the sensor answers a SCIP2 version
// request at this rate, or the rate is not the sensor's.
Answer stopAndProbe(tPort *port, int bps) {
    scip::progress("Measurement blocks on the line; sending QT at %d bps\n", bps);
    if (!stopMeasurement(port)) return Answer::none;
    return probeAt(port, kScip2, bps);
}

// Tries each rate with each protocol; true with the handle set up as the
// full detection leaves it. `measuring`: the line held blocks before the
// first probe.
bool probeCandidates(tPort *port, const int *rates, int rateCount, const Protocol *const *protocols, bool measuring) {
    for (int r = 0; r < rateCount; ++r) {
        if (!setShortWaits(port, rates[r])) return false;
        for (int p = 0; p < 2; ++p) {
            const Protocol *protocol = protocols[p];
            Answer answer = measuring ? Answer::measuring : probeAt(port, *protocol, rates[r]);
            measuring = false;
            if (answer == Answer::measuring) {
                protocol = &kScip2;
                // Whatever came of it, the other protocol at this rate would meet the same.
                if (stopAndProbe(port, rates[r]) != Answer::normal) break;
            } else if (answer != Answer::normal) {
                continue;
            }
            // Back to the library's normal half-second waits.
            if (setupPort(fileno(port->stream), rates[r]) != 0) return false;
            port->version = protocol->version;
            port->state = protocol->stateAfter;
            scip::progress("Connected at %d bps in SCIP%d\n\n", rates[r], protocol->version);
            return true;
        }
    }
    return false;
}

}  // namespace

extern "C" {

tPort *scipConnectFast(const char *device, int bps, int version) {
    scip::CallScope scope(nullptr);
    if ((bps != 0 && bitrate(bps) == 0) || version < 0 || version > 2) {
        scip::failure(SCIP_FAILURE_REFUSED, "INVALID CONNECT HINT : %d bps, SCIP%d\n", bps, version);
        return nullptr;
    }
    // The hinted rate first, then the sensor's own rates.
    int rates[1 + sizeof scip::kSensorRates / sizeof scip::kSensorRates[0]];
    int rateCount = 0;
    if (bps != 0) rates[rateCount++] = bps;
    for (int rate : scip::kSensorRates)
        if (rate != bps) rates[rateCount++] = rate;
    const Protocol *protocols[2] = {&kScip2, &kScip1};
    if (version == 1) std::swap(protocols[0], protocols[1]);

    tPort *port = scip::openPortUnflushed(device, rates[0]);
    if (port == nullptr) return nullptr;
    if (probeCandidates(port, rates, rateCount, protocols, pendingShowsMeasurement(port))) return port;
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

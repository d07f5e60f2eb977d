// The sensor's clock read several times in its time-adjust mode, to seed a
// stream's estimate of when each scan was taken.
#include "scipTimeSync.h"

#include "scipCommand.h"
#include "scipConsole.h"
#include "scipReply.h"
#include "scipWire.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>

namespace {

const char kAskTime[] = "TM1\n";
// Bytes of a whole "TM1" reply: the echo, the status line, the time stamp
// line and the empty line. The reading's answer is taken once all have
// come: a line that hands a reply over whole, as a pty or a USB sensor
// does, then bounds it as tightly as one that delivers it byte by byte.
constexpr unsigned kAnsweredBytes =
    sizeof kAskTime - 1 + scip::kStatusLineBytes + scip::kTimeStampLineBytes + sizeof scip::kEndLine - 1;
// The readings are spread over the sensor's millisecond: each starts this
// much of a millisecond later in it than the one before (the golden
// section, so that any number of them covers it evenly), after a pause of
// at least this long beyond the first exchange's own time.
constexpr double kPhaseStepMs = 0.618;
constexpr double kSpacingSlackMs = 0.5;

void sleepUntil(double monotonic) {
    timespec until;
    until.tv_sec = static_cast<time_t>(monotonic);
    until.tv_nsec = static_cast<long>((monotonic - static_cast<double>(until.tv_sec)) * 1e9);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}

// Host minus sensor seconds, as the readings bound it: each reading's
// clock showed its millisecond somewhere between the question and the
// answer. False when they contradict one another.
bool bound(scipTimeSync &sync) {
    double low = -HUGE_VAL, high = HUGE_VAL;
    const uint32_t first = sync.readings[0].sensorTime;
    for (int j = 0; j < sync.count; ++j) {
        const scipTimeReading &r = sync.readings[j];
        // Counted from the first reading, past the 24-bit wrap.
        const double ms = static_cast<double>((r.sensorTime - first) & 0xFFFFFFu) + first;
        low = std::max(low, r.sentMonotonic - (ms + 1) * 1e-3);
        high = std::min(high, r.answeredMonotonic - ms * 1e-3);
    }
    sync.offset = (low + high) / 2;
    sync.offsetBound = (high - low) / 2;
    return low <= high;
}

}  // namespace

namespace scip {

int askSensorTime(tPort *port, const Deadline &deadline, int &sensorMs, double *answered) {
    int result = exchange(port, kAskTime, 2, deadline);
    if (result != 0) return result;
    char timeStamp[kLineBufSize];
    if (!readLine(port->stream, timeStamp, deadline)) {
        lineMissing(port, deadline, SCIP_FAILURE_LINE_LOST, "NO TIME-STAMP\n", true);
        return -1;
    }
    if (receiveEnd(port, deadline) != 0) return -1;
    if (answered != nullptr) *answered = scip::clockSeconds(CLOCK_MONOTONIC);
    if (strlen(timeStamp) != kTimeStampLineBytes) {
        failure(SCIP_FAILURE_BAD_REPLY, "INVALID TIME-STAMP\n");
        return -1;
    }
    if (!checkedLineFits(timeStamp, kTimeStampLineBytes)) return -1;
    timeStamp[kTimeStampChars] = '\0';
    sensorMs = scipDecode(timeStamp, kTimeStampChars);
    return 0;
}

}  // namespace scip

extern "C" {

int scip2SyncTime(tPort *port, scipTimeSync *sync) {
    scip::CallScope scope(port);
    if (port == nullptr || sync == nullptr) return -1;
    *sync = scipTimeSync{};
    scip::ProgressHold quiet;
    int result = scip::sendCommandWithoutData(port, "TM0\n", 2);
    if (result != 0) return result;
    const int savedState = port->state;
    port->state = STATE_TIME_ADJUST;
    double spacing = 0;
    for (int j = 0; j < SCIP_TIME_READINGS; ++j) {
        if (j > 0) sleepUntil(std::max(sync->readings[0].sentMonotonic + j * spacing, scip::clockSeconds(CLOCK_MONOTONIC)));
        scipTimeReading &r = sync->readings[j];
        const scip::Deadline deadline =
            scip::replyDeadline(port, kAskTime, scip::commandReply(sizeof kAskTime - 1) + scip::kTimeStampLine);
        r.sentMonotonic = scip::clockSeconds(CLOCK_MONOTONIC);
        int sensorMs = -1;
        result = scip::askSensorTime(port, deadline, sensorMs, &r.answeredMonotonic);
        if (result == 0 && sensorMs < 0) result = -1;
        if (result != 0) break;
        r.sensorTime = static_cast<uint32_t>(sensorMs);
        r.askedBytes = sizeof kAskTime - 1;
        r.answeredBytes = kAnsweredBytes;
        ++sync->count;
        if (j == 0) {
            const double roundTripMs = (scip::clockSeconds(CLOCK_MONOTONIC) - r.sentMonotonic) * 1e3;
            spacing = (std::ceil(roundTripMs + kSpacingSlackMs) + kPhaseStepMs) * 1e-3;
        }
    }
    // The mode is left whatever came of the readings.
    const int left = scip::sendCommandWithoutData(port, "TM2\n", 2);
    if (result != 0) return result;
    if (left != 0) return left;
    port->state = savedState;
    if (!bound(*sync)) {
        scip::failure(SCIP_FAILURE_BAD_REPLY, "The sensor's time readings contradict one another\n");
        sync->count = 0;
        return -1;
    }
    return 0;
}

}  // extern "C"

// Starting, reading and stopping a stream.
#include "scipStreamState.h"

#include "scipConsole.h"
#include "scipWire.h"
#include "scipIo.h"
#include "scipScanArgs.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

using scip::Block;
using scip::kLineBufSize;
using scip::StampedLine;
using scip::LineReader;

namespace {

// Without a character for this long a stream has ended; each scan that the
// interval skips adds one scan period (100 ms at the sensors' 600 rpm).
constexpr double kSilenceSeconds = 0.9;
constexpr double kSkippedScanSeconds = 0.1;
// The stop's reply may follow blocks still on their way (a full scan takes
// 1.1 s at 19200 bps); no stop takes longer than this.
constexpr double kStopGiveUpSeconds = 5.0;

const scip::BlockFormat &scip2Format(EncType_t enc) {
    return enc == ENC_2CHAR ? scip::kScip2Block2Char : scip::kScip2Block3Char;
}

// The stream is built by placement new in calloc memory, so its destructor is called by hand and
// the memory goes back through free. Also used on a stream that allocate could only half fill,
// where values may be null.
void release(scipStream *s) {
    scip::freeBlockText(s->text);
    free(s->values);
    s->~scipStream();
    free(s);
}

// Takes the stream's memory: everything it will ever need.
scipStream *allocate(tPort *port, const scip::ScanArgs &args, const scip::BlockFormat &format) {
    void *memory = calloc(1, sizeof(scipStream));
    if (memory == nullptr) return nullptr;
    scipStream *s = new (memory) scipStream();
    s->port = port;
    s->version = port->version;
    s->first = args.first;
    s->last = args.last;
    s->group = args.group;
    s->interval = args.interval;
    s->format = format;
    s->count = scip::scanValueCount(args);
    // An interval of 9 gives 0.9 + 0.1 * 9 = 1.8 s before the stream counts as silent.
    s->silence = kSilenceSeconds + kSkippedScanSeconds * args.interval;
    s->text = scip::allocBlockText(format, s->count);
    s->values = static_cast<int *>(malloc(static_cast<size_t>(s->count) * sizeof(int)));
    if (s->text.text == nullptr || s->values == nullptr) {
        release(s);
        return nullptr;
    }
    return s;
}

// Steps 44 to 725 with group 1, interval 0 and three-character values give "MD0044072501000". The
// closing 00 is the number of scans, which in SCIP2 means measuring until stopped. The field
// widths hold only because scanArgsFit has passed the arguments.
bool startScip2(scipStream *s, EncType_t enc) {
    snprintf(s->cmd, sizeof s->cmd, "%s%04d%04d%02d%01d00\n", enc == ENC_2CHAR ? "MS" : "MD", s->first, s->last,
             s->group, s->interval);
    if (scipSendCmd(s->port, s->cmd, 2) != 0) return false;
    if (scipReceiveResEnd(s->port) != 0) {
        // The sensor may be measuring all the same.
        scip2StopStoringScan(s->port);
        return false;
    }
    return true;
}

// Only switches the laser on. The G line is just formatted here, for steps 44 to 725 with group 1
// as "G04472501", and readScip1Block sends it again for each block.
bool startScip1(scipStream *s) {
    snprintf(s->cmd, sizeof s->cmd, "G%03d%03d%02d\n", s->first, s->last, s->group);
    return scip1SwitchLaser(s->port, 1) == 0;
}

// Sends the stop command and reads up to its reply, dropping the blocks
// that were already on their way.
int sendStop(scipStream *s) {
    const char *cmd = s->version == 1 ? scip::kScip1LaserOff : scip::kStopMeasurement;
    const char *ok = s->version == 1 ? scip::kScip1NormalStatus : scip::kScip2NormalStatus;
    if (!scip::writeToPort(s->port, cmd, strlen(cmd))) {
        scip::systemFailure(SCIP_FAILURE_LINE_LOST, "Could not send command ");
        return -1;
    }
    // The silence limit alone would not end the loop while blocks keep coming, so the total time
    // is bounded too.
    const double giveUpAt = scip::stampNow().monotonic + kStopGiveUpSeconds;
    char line[kLineBufSize];
    StampedLine info;
    while (scip::stampNow().monotonic < giveUpAt) {
        if (scip::readStreamLine(*s, line, kSilenceSeconds, info) != LineReader::kLine) break;
        // Lines of blocks still under way differ from the command and are dropped; the command's
        // echo marks where the stop's reply begins.
        if (strcmp(line, cmd) != 0) continue;
        if (scip::readStreamLine(*s, line, scip::kBlockPauseSeconds, info) != LineReader::kLine) break;
        // Decided before the next read, which overwrites line. A missing end line is reported but
        // leaves the result as the status set it: 0 when accepted, -2 when not.
        const bool accepted = strcmp(line, ok) == 0;
        if (!accepted) scip::failure(SCIP_FAILURE_BAD_STATUS, "STATUS CHECK FAILED : %s", line);
        if (scip::readStreamLine(*s, line, scip::kBlockPauseSeconds, info) != LineReader::kLine || !scip::isEndLine(line))
            scip::failure(SCIP_FAILURE_BAD_REPLY, "This response is not the end code\n");
        return accepted ? 0 : -2;
    }
    scip::failure(SCIP_FAILURE_NO_REPLY, "The sensor did not answer \"%.2s\" within %.0f s\n", cmd, kStopGiveUpSeconds);
    return -1;
}

// The readings' stamps are counted on as the blocks' will be, before them.
void seedClock(scipStream &s, const scipTimeSync &sync) {
    scip::ScanClock::Exchange seeds[SCIP_TIME_READINGS];
    for (int j = 0; j < sync.count; ++j) {
        const scipTimeReading &r = sync.readings[j];
        // The readings pass through the same unwrap that readScip2Block uses later, in the order
        // they were taken, so seeds and block stamps lie on one continuous count.
        seeds[j] = {s.unwrap.next(r.sensorTime), r.sentMonotonic, r.answeredMonotonic, r.askedBytes, r.answeredBytes};
    }
    s.clock.seed(seeds, sync.count);
}

}  // namespace

extern "C" {

scipStream *scipStreamStart(tPort *port, int first, int last, int group, int interval, EncType_t enc) {
    scip::CallScope scope(port);
    if (port == nullptr) return nullptr;
    if (port->version != 1 && port->version != 2) {
        scip::failure(SCIP_FAILURE_REFUSED, "Can not start a stream: the sensor's protocol is not known (connect first)\n");
        return nullptr;
    }
    const scip::ScanArgs args{first, last, group, interval, 0};
    if (port->version == 2 && !scip::scanArgsFit(args, scip::kScip2MeasureLimits)) return nullptr;
    if (port->version == 1 && !scip::scanArgsFit(args, scip::kScip1ScanLimits)) return nullptr;
    scipStream *s = allocate(port, args, port->version == 1 ? scip::kScip1Block : scip2Format(enc));
    if (s == nullptr) {
        scip::failureText("Can not start a stream: out of memory\n");
        return nullptr;
    }
    const bool started = port->version == 1 ? startScip1(s) : startScip2(s, enc);
    // The start functions write cmd, so its length is known only now. The block readers need it to
    // recognise echoes, and SCIP1 to send the line.
    s->cmdLength = strlen(s->cmd);
    if (!started) {
        release(s);
        return nullptr;
    }
    s->reader = scip::LineReader(port->stream);
    s->pace.setLineBitrate(scipLineBitrate(port));
    // In this state takeSingleScan refuses the port, until scipStreamStop sets STATE_LASER_OFF.
    port->state = STATE_MEASURING;
    return s;
}

scipStream *scipStreamStartSynced(tPort *port, int first, int last, int group, int interval, EncType_t enc) {
    scip::CallScope scope(port);
    scipTimeSync sync;
    // Done before the start, while no blocks share the line with the replies. A failed sync does
    // not prevent the stream: it then starts with an unseeded clock, and sync is not read.
    const bool synced = port != nullptr && port->version == 2 && scip2SyncTime(port, &sync) == 0;
    scipStream *s = scipStreamStart(port, first, last, group, interval, enc);
    if (s != nullptr && synced) seedClock(*s, sync);
    return s;
}

int scipStreamRead(scipStream *s, scipScan *scan) {
    if (s == nullptr || scan == nullptr) return SCIP_STREAM_ENDED;
    *scan = scipScan{};
    if (s->ended) return SCIP_STREAM_ENDED;
    Block block = s->version == 1 ? scip::readScip1Block(*s, *scan) : scip::readScip2Block(*s, *scan);
    if (block == Block::kEnded) {
        // Sticky: later calls return at once without touching the line.
        s->ended = true;
        *scan = scipScan{};
        return SCIP_STREAM_ENDED;
    }
    // A lost scan uses up a number as well, so a scan, a loss and a scan are numbered n, n + 1 and
    // n + 2 and the gap stays visible. The end of the stream takes none.
    scan->sequence = s->sequence++;
    if (block == Block::kLost) {
        const uint64_t sequence = scan->sequence;
        *scan = scipScan{};
        // The number is all that a lost scan hands to the caller.
        scan->sequence = sequence;
        return SCIP_STREAM_LOST;
    }
    return SCIP_STREAM_SCAN;
}

const char *scipStreamLostReason(const scipStream *s) { return s == nullptr ? "" : s->reason; }

int scipStreamStop(scipStream *s) {
    scip::CallScope scope(s != nullptr ? s->port : nullptr);
    if (s == nullptr) return 1;
    int result = sendStop(s);
    // Set whatever the stop's result was, and before release, since the port is reached through s.
    // The stream is gone afterwards even when the result is negative, so a failed stop cannot be
    // repeated with the same pointer.
    s->port->state = STATE_LASER_OFF;
    release(s);
    return result;
}

}  // extern "C"

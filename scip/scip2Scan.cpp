// SCIP2 single scans and continuous measurements.
#include "scip.h"
#include "scipWire.h"
#include "scipCommand.h"
#include "scipConsole.h"
#include "scipIo.h"
#include "scipScanArgs.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

using scip::BlockFormat;
using scip::BlockText;
using scip::kLineBufSize;
using scip::ScanArgs;

namespace {


const BlockFormat &blockFormat(EncType_t enc) {
    return enc == ENC_2CHAR ? scip::kScip2Block2Char : scip::kScip2Block3Char;
}

// The header of one measurement block: echo, status and time stamp lines.
bool readBlockHeader(tPort *port, const char *cmd, const scip::Deadline &deadline) {
    char line[kLineBufSize];
    if (!scip::readLine(port->stream, line, deadline)) {
        scip::lineMissing(port, deadline, SCIP_FAILURE_NO_REPLY, "NO ECHO BACK\n", true);
        return false;
    }
    if (!scip::echoFits(scip::EchoRule::measureBlock, line, strlen(line), cmd, strlen(cmd))) {
        scip::failure(SCIP_FAILURE_BAD_ECHO, "INVALID ECHO BACK\n\tExp : %s\tRec : %s\n", cmd, line);
        scip::drainPort(port);
        return false;
    }
    if (!scip::readLine(port->stream, line, deadline)) {
        scip::lineMissing(port, deadline, SCIP_FAILURE_LINE_LOST, "NO STATUS\n", true);
        return false;
    }
    if (!scip::isMeasureBlockStatus(line)) {
        scip::failure(SCIP_FAILURE_BAD_STATUS, "STATUS CHECK FAILED : %s", line);
        scip::drainPort(port);
        return false;
    }
    return scip::readTimeStamp(port, deadline);
}

// The time one block may take: a reply's time, and the scans the sensor
// lets pass before it (the interval) and measures for it. The same for every
// block of a call (the line keeps its rate).
double blockSeconds(tPort *port, const char *cmd, int values, int width, int interval) {
    return scip::replySeconds(scip::portBitsPerSecond(port), scip::scanReply(strlen(cmd), values, width)) +
           (interval + 1) * scip::kScanPeriodSeconds;
}

// The array of a measurement: one value array per scan, entries of the
// rest null. The value arrays are taken before the array that lists them,
// so that the list lies above them in the heap. When the caller releases a
// measurement, the scans come free below the list; the list, released
// last, is small enough for glibc's per-thread cache, where the heap still
// counts it in use, so the scans' memory stays with the allocator for the
// next measurement. Were the list below them, they would join the free top
// of the heap, which glibc gives back to the system once it passes its trim
// threshold (128 KiB at first: about fifty scans of 682 values), and the
// next measurement would fault the same pages in again, a few microseconds
// a scan.
int **allocScans(int count, int values) {
    int *taken[scip::kMaxMeasureScans] = {};
    bool ok = true;
    for (int k = 0; ok && k < count; ++k) {
        taken[k] = static_cast<int *>(malloc(static_cast<size_t>(values) * sizeof(int)));
        ok = taken[k] != nullptr;
    }
    // At least one entry, so 0 scans still gives an array.
    int **scans = ok ? static_cast<int **>(calloc(count > 0 ? static_cast<size_t>(count) : 1, sizeof(int *))) : nullptr;
    if (scans == nullptr) {
        for (int k = 0; k < count; ++k) free(taken[k]);
        return nullptr;
    }
    memcpy(scans, taken, static_cast<size_t>(count) * sizeof(int *));
    return scans;
}

}  // namespace

extern "C" {

int *scip2GetScan(tPort *port, int first, int last, int group, EncType_t enc, int *count) {
    scip::CallScope scope(port);
    static const scip::SingleScanProtocol kScip2 = {2, "Can not get a scan (Laser OFF, No stored scan)\n",
                                                    scip::kScip2ScanLimits, true};
    scip::CommandLine cmd;
    cmd.add(enc == ENC_2CHAR ? "GS" : "GD").add(first, 4).add(last, 4).add(group, 2).add("\n");
    return scip::takeSingleScan(port, kScip2, cmd.c_str(), ScanArgs{first, last, group, 0, 0}, blockFormat(enc), count);
}

int **scip2MeasureScan(tPort *port, int first, int last, int group, int interval, int scans, EncType_t enc,
                       int *count) {
    scip::CallScope scope(port);
    const ScanArgs args{first, last, group, interval, scans};
    if (!scip::scanArgsFit(args, scip::kScip2MeasureLimits)) return nullptr;
    scip::CommandLine line;
    line.add(enc == ENC_2CHAR ? "MS" : "MD").add(first, 4).add(last, 4).add(group, 2).add(interval, 1).add(scans, 2);
    const char *cmd = line.add("\n").c_str();
    const scip::Deadline replyDeadline = scip::replyDeadline(port, cmd, scip::commandReply(strlen(cmd)));
    if (scip::exchange(port, cmd, 2, replyDeadline) != 0) return nullptr;
    if (scip::receiveEnd(port, replyDeadline) != 0) return nullptr;

    // From here until the last block has come the handle is measuring; a
    // failure on the way leaves it so.
    const int savedState = port->state;
    port->state = STATE_MEASURING;
    const int values = scip::scanValueCount(args);
    *count = values;
    const BlockFormat &format = blockFormat(enc);

    BlockText text = scip::allocBlockText(format, values);
    if (text.text == nullptr) return nullptr;
    int **scanArray = allocScans(scans, values);
    bool ok = scanArray != nullptr;
    const double perBlock = blockSeconds(port, cmd, values, format.width, interval);
    for (int k = 0; ok && k < scans; ++k) {
        const scip::Deadline deadline(perBlock, cmd);
        ok = readBlockHeader(port, cmd, deadline) &&
             scip::readDataBlock(port, format, text, scanArray[k], values, deadline);
    }
    scip::freeBlockText(text);
    if (!ok) {
        if (scanArray != nullptr) scip2FreeScan(scanArray, scans);
        return nullptr;
    }
    port->state = savedState;
    return scanArray;
}

int scip2FreeScan(int **scan, int scans) {
    if (scan == nullptr) return 1;
    for (int k = 0; k < scans; ++k) free(scan[k]);
    free(scan);
    return 0;
}

}  // extern "C"

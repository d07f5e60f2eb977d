// A SCIP2 continuous measurement of several scans on a fuzzed stream.
#include "FuzzInput.h"
#include "FuzzLink.h"
#include "ScanContract.h"
#include "scip.h"

#include <cstdint>
#include <cstdio>

using namespace fuzzing;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzInput in(data, size);
    const unsigned flags = in.byte();
    const MeasureArgs args = measureArgs(in);
    const int first = args.first, last = args.last, group = args.group, interval = args.interval;
    const int scans = static_cast<int>(in.byte() % 4);
    const EncType_t enc = (flags & 2) ? ENC_2CHAR : ENC_3CHAR;
    const int width = enc == ENC_2CHAR ? 2 : 3;

    // The command's own reply may be given, so that the input starts with
    // the first block.
    std::string reply;
    if (flags & 1) {
        char own[40];
        // For 0 to 99, group 1, interval 0, two scans and ENC_2CHAR this gives "MS0000009901002",
        // then the status line and an empty line: 21 characters, well within own.
        snprintf(own, sizeof own, "%s%04d%04d%02d%01d%02d\n00P\n\n", enc == ENC_2CHAR ? "MS" : "MD", first, last, group,
                 interval, scans);
        reply = own;
    }
    reply += in.rest();

    const int entryState = (flags & 4) ? STATE_LASER_ON : STATE_LASER_OFF;
    FuzzLink link(reply, 2, entryState);
    // Starts at -1, so that an array returned without its count being set fails checkScan.
    int count = -1;
    int **scanArray = scip2MeasureScan(link.port(), first, last, group, interval, scans, enc, &count);
    // Null is accepted for any input, since a fuzzed stream may be refused; the checks below bind
    // only a returned array.
    if (scanArray == nullptr) return 0;
    require(link.port()->state == entryState, "a finished measurement did not restore the state");
    const int expected = expectedValueCount(first, last, group);
    // For 0 scans this checks nothing, but the array is still handed to scip2FreeScan.
    for (int k = 0; k < scans; ++k) {
        require(scanArray[k] != nullptr, "a returned measurement lacks a scan");
        checkScan(scanArray[k], count, expected, width);
    }
    require(scip2FreeScan(scanArray, scans) == 0, "scip2FreeScan refused a returned array");
    return 0;
}

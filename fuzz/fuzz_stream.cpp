// A stream of either protocol on a fuzzed line: every block read through
// the line reader and judged by the stream's rules, until the stream ends.
#include "FuzzInput.h"
#include "FuzzLink.h"
#include "ScanContract.h"
#include "scip.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

using namespace fuzzing;

namespace {

// Reads a stream gives at most, so that an input of many short blocks stays quick.
constexpr int kMostReads = 16;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzInput in(data, size);
    const unsigned flags = in.byte();
    const MeasureArgs args = measureArgs(in);
    const int first = args.first, last = args.last, group = args.group, interval = args.interval;
    const int version = (flags & 8) ? 1 : 2;
    const EncType_t enc = version == 1 || (flags & 2) ? ENC_2CHAR : ENC_3CHAR;
    const int width = enc == ENC_2CHAR ? 2 : 3;

    // The start's own reply may be given, so that the input starts with
    // the first block.
    std::string reply;
    if (flags & 1) {
        char own[40];
        if (version == 2)
            snprintf(own, sizeof own, "%s%04d%04d%02d%01d00\n00P\n\n", enc == ENC_2CHAR ? "MS" : "MD", first, last,
                     group, interval);
        else
            snprintf(own, sizeof own, "L1\n0\n\n");
        reply = own;
    }
    reply += in.rest();

    FuzzLink link(reply, version, STATE_LASER_OFF);
    scipStream *stream = scipStreamStart(link.port(), first, last, group, interval, enc);
    if (stream == nullptr) return 0;
    require(link.port()->state == STATE_MEASURING, "a started stream's handle is not measuring");
    const int expected = expectedValueCount(first, last, group);
    uint64_t sequence = 0;
    for (int k = 0; k < kMostReads; ++k) {
        scipScan scan;
        const int got = scipStreamRead(stream, &scan);
        if (got == SCIP_STREAM_ENDED) {
            require(scan.values == nullptr && scan.count == 0, "an ended stream gave values");
            require(scipStreamLostReason(stream)[0] != '\0', "a stream ended without its reason");
            break;
        }
        require(scan.sequence == sequence++, "the stream's sequence skipped or went back");
        if (got == SCIP_STREAM_LOST) {
            require(scan.values == nullptr, "a lost scan gave values");
            require(scipStreamLostReason(stream)[0] != '\0', "a scan was lost without its reason");
            continue;
        }
        require(got == SCIP_STREAM_SCAN, "the stream gave an unknown result");
        checkScan(scan.values, scan.count, expected, width);
    }
    scipStreamStop(stream);
    require(link.port()->state == STATE_LASER_OFF, "a stopped stream left the handle measuring");
    return 0;
}

// One SCIP2 scan on a fuzzed reply.
#include "FuzzInput.h"
#include "FuzzLink.h"
#include "ScanContract.h"
#include "scip.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace fuzzing;

// Makes one scan call with drawn arguments and encoding, and checks the result only when it is not
// null, so a refusal or a failed read passes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzInput in(data, size);
    const unsigned flags = in.byte();
    const int first = static_cast<int>(in.u16() % 1100);
    // Now and then a last step below the first, which must be refused.
    const int last = first + static_cast<int>(in.u16() % 1100) - ((flags & 4) ? 2 : 0);
    // 0 to 99 fits the two-digit field; expectedValueCount treats 0 as 1.
    const int group = static_cast<int>(in.byte() % 100);
    const EncType_t enc = (flags & 2) ? ENC_2CHAR : ENC_3CHAR;
    const int width = enc == ENC_2CHAR ? 2 : 3;

    std::string reply;
    if (flags & 1) {
        char echo[40];
        // Steps 0 to 99 with group 1 in three characters give "GD0000009901" and "00P". A last
        // step of -2 prints as "-002", still four characters.
        snprintf(echo, sizeof echo, "%s%04d%04d%02d\n00P\n", enc == ENC_2CHAR ? "GS" : "GD", first, last, group);
        reply = echo;
    }
    reply += in.rest();

    FuzzLink link(reply, 2, (flags & 8) ? STATE_LASER_OFF : STATE_LASER_ON);
    int count = -1;
    int *scan = scip2GetScan(link.port(), first, last, group, enc, &count);
    if (scan != nullptr) {
        // Neither a reversed range nor a handle with the laser off may yield a scan, however well
        // the reply fits.
        require(last >= first && link.port()->state == STATE_LASER_ON, "a scan came back for a refused call");
        checkScan(scan, count, expectedValueCount(first, last, group), width);
        free(scan);
    }
    return 0;
}

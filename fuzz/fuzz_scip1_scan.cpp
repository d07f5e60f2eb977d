// One SCIP1 scan on a fuzzed reply.
#include "FuzzInput.h"
#include "FuzzLink.h"
#include "ScanContract.h"
#include "scip.h"

#include <cstdint>
#include <cstdio>

using namespace fuzzing;

// Draws the arguments from the front of the input, optionally puts a matching echo and status
// before the rest, and checks a scan only if one comes back; a null result is accepted for any
// input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzInput in(data, size);
    const unsigned flags = in.byte();
    // At most 999, so the modulus 1000 - first below is at least 1.
    const int first = static_cast<int>(in.u16() % 1000);
    // Now and then a last step past the SCIP1 field, which must be refused.
    const int last = first + static_cast<int>(in.u16() % ((flags & 4) ? 2000 : 1000 - first));
    const int group = static_cast<int>(in.byte() % 100);

    std::string reply;
    if (flags & 1) {
        char echo[40];
        snprintf(echo, sizeof echo, "G%03d%03d%02d\n0\n", first, last, group);
        reply = echo;
    }
    reply += in.rest();

    FuzzLink link(reply, 1, (flags & 8) ? STATE_LASER_OFF : STATE_LASER_ON);
    int count = -1;
    int *scan = scip1GetScan(link.port(), first, last, group, &count);
    if (scan != nullptr) {
        // Flag bits 4 and 8 can make the call one to refuse, by its range or by the laser state.
        require(last <= 999 && link.port()->state == STATE_LASER_ON, "a scan came back for a refused call");
        checkScan(scan, count, expectedValueCount(first, last, group), 2);
        scip1FreeScan(scan);
    }
    return 0;
}

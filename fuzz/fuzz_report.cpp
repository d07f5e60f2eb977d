// The report copies (status, parameters, versions) and the time exchange on
// a fuzzed reply.
#include "FuzzInput.h"
#include "FuzzLink.h"
#include "scip.h"

#include <cstdint>
#include <string>

using namespace fuzzing;

namespace {
struct Report {
    int (*show)(tPort *);
    const char *firstCommand;  // what the call sends first
    int version;
};
const Report kReports[] = {
    {scip2ShowStatus, "II\n", 2}, {scip2ShowParameter, "PP\n", 2}, {scip2ShowVersion, "VV\n", 2},
    {scip2ShowTime, "TM0\n", 2},  {scip1ShowVersion, "V\n", 1},
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzInput in(data, size);
    const unsigned flags = in.byte();
    const Report &report = kReports[in.byte() % (sizeof kReports / sizeof kReports[0])];
    std::string reply;
    if (flags & 1) reply = std::string(report.firstCommand) + (report.version == 2 ? "00P\n" : "0\n");
    reply += in.rest();

    const int entryState = (flags & 2) ? STATE_LASER_ON : STATE_LASER_OFF;
    FuzzLink link(reply, report.version, entryState);
    const int result = report.show(link.port());
    const int state = link.port()->state;
    if (result == 0)
        require(state == entryState, "a finished report left the state changed");
    else
        // A failed report may leave the time-adjust mode entered, or the
        // laser off when its drain had to stop a streaming sensor.
        require(state == entryState || state == STATE_TIME_ADJUST || state == STATE_LASER_OFF,
                "a failed report left a strange state");
    require(link.port()->version == report.version, "a report changed the version");
    return 0;
}

// Every kind of call against a sensor whose timing the input decides: the
// reply in pieces with pauses, and perhaps a tail sent for ever. Each call
// has to be over within the deadlines it has, so a call that waits on the
// sender is a finding, not a hang.
#include "FuzzInput.h"
#include "FuzzLink.h"
#include "scip.h"
#include "scipIo.h"
#include "scipWire.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>

using namespace fuzzing;

namespace {

constexpr int kFirst = 0, kLast = 99;
constexpr int kMaxPieces = 8;

struct Call {
    const char *head;  // the start of a fitting reply, when the input asks for one
    int version;
    void (*run)(tPort *);
};

void exchange(tPort *port) {
    if (scipSendCmd(port, "BM\n", 2) == 0) scipReceiveResEnd(port);
}
void scan2(tPort *port) {
    int count = 0;
    free(scip2GetScan(port, kFirst, kLast, 1, ENC_3CHAR, &count));
}
void measure(tPort *port) {
    int count = 0;
    scip2FreeScan(scip2MeasureScan(port, kFirst, kLast, 1, 0, 2, ENC_2CHAR, &count), 2);
}
void scan1(tPort *port) {
    int count = 0;
    scip1FreeScan(scip1GetScan(port, kFirst, kLast, 1, &count));
}
void report(tPort *port) { scip2ShowParameter(port); }
void time(tPort *port) { scip2ShowTime(port); }
void drain(tPort *port) { skipReceiveBuf(port->stream); }

const Call kCalls[] = {
    {"BM\n00P\n", 2, exchange},
    {"GD0000009901\n00P\n00000\n", 2, scan2},
    {"MS0000009901002\n00P\n\nMS0000009901001\n99b\n00000\n", 2, measure},
    {"G00009901\n0\n", 1, scan1},
    {"PP\n00P\n", 2, report},
    {"TM0\n00P\n\nTM1\n00P\n", 2, time},
    {"", 2, drain},
};

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzInput in(data, size);
    const Call &call = kCalls[in.byte() % (sizeof kCalls / sizeof kCalls[0])];
    const unsigned flags = in.byte();
    const size_t tailLength = in.byte() % 64 + 1;
    Pacing pacing;
    pacing.tailPauseMs = static_cast<int>(in.byte() % 10) * 50;
    for (int i = 0; i < kMaxPieces; ++i) {
        const size_t bytes = in.byte();
        if (bytes == 0) break;
        pacing.pieces.push_back({bytes, static_cast<int>(in.byte() % 8) * 100});
    }
    std::string reply = (flags & 1) ? std::string(call.head) : std::string();
    reply += in.rest();
    if (flags & 2) {
        // The end of the reply, sent again and again: a line that never
        // ends, lines that never reach the end line, blocks without end.
        pacing.tail = reply.size() > tailLength ? reply.substr(reply.size() - tailLength) : reply;
        if (pacing.tail.empty()) pacing.tail = "0";
    }

    FuzzLink link(reply, call.version, STATE_LASER_ON, pacing);
    // The most any call here can take: a few reply deadlines (a block each,
    // or one per exchange of the time call), each at most the longest finite
    // reply's with a pause before each of its lines, the scans a measurement
    // waits for, and a drain of two passes, each bounded by the longest
    // finite reply's characters at the line's rate.
    FILE *line = link.port()->stream;
    const double longest =
        scip::Deadline::forReply(line, scip::kLongestFiniteReply + scip::commandReply(16), "").budgetSeconds();
    const double drain = scip::Deadline::forReply(line, scip::kDrainBound, "").budgetSeconds();
    const double bound = 4 * longest + 2 * 2 * scip::kScanPeriodSeconds + 2 * drain + 1.0;
    const auto start = std::chrono::steady_clock::now();
    call.run(link.port());
    require(secondsSince(start) < bound, "the call outlived the deadlines it has");
    return 0;
}

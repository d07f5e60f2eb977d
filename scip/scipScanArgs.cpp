/*
 * Tests a scan request against its ranges and works out how many values the scan yields.
 * scanValueCount() checks nothing itself, so arguments should pass scanArgsFit() first.
 */
#include "scipScanArgs.h"
#include "scipConsole.h"

#include <cstdio>

namespace scip {

namespace {
constexpr int kMaxGroup = 99;    // two digits
constexpr int kMaxInterval = 9;  // one digit
}  // namespace

bool scanArgsFit(const ScanArgs &args, const ScanLimits &limits) {
    bool fit = args.first >= 0 && args.last >= args.first && args.last <= limits.maxStep && args.group >= 0 &&
               args.group <= kMaxGroup;
    if (limits.measurement) {
        // Without limits.measurement, interval and scans are neither tested nor reported, whatever
        // they hold.
        fit = fit && args.interval >= 0 && args.interval <= kMaxInterval && args.scans >= 0 && args.scans <= kMaxMeasureScans;
    }
    if (fit) return true;
    if (limits.measurement) {
        scip::failure(SCIP_FAILURE_REFUSED, "Invalid scan arguments: first %d, last %d, group %d, interval %d, scans %d "
                      "(steps 0 to %d, last not below first, group 0 to %d, interval 0 to %d, scans 0 to %d)\n",
                      args.first, args.last, args.group, args.interval, args.scans, limits.maxStep, kMaxGroup,
                      kMaxInterval, kMaxMeasureScans);
    } else {
        scip::failure(SCIP_FAILURE_REFUSED, "Invalid scan arguments: first %d, last %d, group %d "
                      "(steps 0 to %d, last not below first, group 0 to %d)\n",
                      args.first, args.last, args.group, limits.maxStep, kMaxGroup);
    }
    return false;
}

// Rounds up, so an incomplete last group still counts as a value: steps 0 to 9 in groups of 3 give
// (10 + 2) / 3 = 4. Group 0 counts like 1, which also avoids dividing by zero.
int scanValueCount(const ScanArgs &args) {
    long long steps = static_cast<long long>(args.last) - args.first + 1;
    long long group = args.group == 0 ? 1 : args.group;
    return static_cast<int>((steps + group - 1) / group);
}

}  // namespace scip

// The arguments of the scan commands (not installed).
#ifndef RANGEFINDER_SCIP_SCAN_ARGS_H
#define RANGEFINDER_SCIP_SCAN_ARGS_H

namespace scip {

// What a scan command line can carry: the largest step its step fields hold
// (9999 in SCIP2, 999 in SCIP1); measurements also carry an interval and a
// number of scans.
struct ScanLimits {
    int maxStep;
    bool measurement;
};
constexpr ScanLimits kScip2ScanLimits = {9999, false};
constexpr ScanLimits kScip2MeasureLimits = {9999, true};
constexpr ScanLimits kScip1ScanLimits = {999, false};
constexpr int kMaxMeasureScans = 99;  // two digits

struct ScanArgs {
    int first;
    int last;
    int group;
    int interval;  // measurements only
    int scans;     // measurements only
};

// True if every argument fits its field of the command line and describes a
// reply: steps 0 to maxStep with the last not below the first, grouping 0 to
// 99, and for measurements an interval of 0 to 9 and 0 to 99 scans. Otherwise
// writes one line naming the arguments to the standard error stream, so a
// refused call is told apart from a failed exchange, and returns false.
// Checked before anything is sent, so the fields of a line never shift.
bool scanArgsFit(const ScanArgs &args, const ScanLimits &limits);

// The number of values of a scan: the steps divided by the grouping (0
// counting as 1), rounded up. Arguments must have passed scanArgsFit, which
// bounds the result by 10000, so it cannot overflow.
int scanValueCount(const ScanArgs &args);

}  // namespace scip

#endif

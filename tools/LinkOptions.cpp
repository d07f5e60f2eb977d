/*
 * Turns command line arguments into a LinkTarget (which sensor and how to reach it) and a
 * ScanRequest (what to measure). Nothing here opens a device; bad combinations throw UsageError
 * first.
 */
#include "LinkOptions.h"

#include <Errors.h>
#include <scip.h>

namespace cli {

std::vector<OptionInfo> linkOptions(std::vector<OptionInfo> own) {
    own.push_back({"sim", false});
    own.push_back({"sim-protocol", true});
    own.push_back({"bitrate", true});
    own.push_back({"protocol", true});
    own.push_back({"verbose", false, 'v'});
    return own;
}

// With `trailing` 1, two positionals make the first the device and leave one in `rest`; a single
// one stays in `rest` and the device stays empty, which selects the simulated sensor.
LinkTarget linkTarget(const Args &args, size_t trailing, std::vector<std::string> &rest) {
    rest = args.positionals();
    if (rest.size() > trailing + 1) throw UsageError("too many arguments");
    if (rest.size() < trailing) throw UsageError("too few arguments");
    LinkTarget target;
    target.simProtocol = args.number("sim-protocol", 2, 1, 2);
    // The default 0 lies outside the accepted 1 to 2, so it can only mean that no protocol was
    // asked for. The bit rate below works the same way.
    target.protocol = args.number("protocol", 0, 1, 2);
    target.bitrate = args.number("bitrate", 0, 1, 1000000);
    target.verbose = args.has("verbose");
    // The range check alone lets through rates the library doesn't know, such as 14400; its
    // bitrate() gives 0 for those. Asked only for a given rate, as the default 0 isn't one.
    if (args.has("bitrate") && bitrate(target.bitrate) == 0)
        throw UsageError("--bitrate " + args.text("bitrate", "") +
                         " is no rate of the library (9600, 19200, 38400, 57600, 115200, 230400, 460800, 500000)");
    if (rest.size() == trailing + 1) {
        if (args.has("sim")) throw UsageError("--sim and a DEVICE exclude each other");
        if (args.has("sim-protocol")) throw UsageError("--sim-protocol needs the simulated sensor, not a DEVICE");
        target.device = rest.front();
        rest.erase(rest.begin());
    }
    return target;
}

LinkTarget streamingTarget(const Args &args) {
    std::vector<std::string> rest;
    LinkTarget target = linkTarget(args, 0, rest);
    target.simScanPeriodMs = kRealScanPeriodMs;
    return target;
}

ScanRequest scanRequestFrom(const Args &args, int defaultCount) {
    ScanRequest request;
    request.first = args.number("first", request.first, 0, 1023);
    request.last = args.number("last", request.last, 0, 1023);
    // Compared after both defaults are in, so --first alone can fail against the default last
    // step. Equal values are fine: one step.
    if (request.last < request.first) throw UsageError("--last lies before --first");
    request.group = args.number("group", request.group, 1, 99);
    request.chars = args.number("chars", request.chars, 2, 3);
    // Above 0: a duration of 0 would end before the first scan.
    request.durationSeconds = args.decimal("duration", 0, 1e-3, 1e7);
    // A duration alone streams for that long.
    request.count = args.number("count", request.durationSeconds > 0 ? 0 : defaultCount, 0, 999999);
    request.timeSync = !args.has("no-time-sync");
    return request;
}

}  // namespace cli

/*
 * Settles which of two transports, DDS or the Event Service, a command uses, and refuses the
 * options that belong to the other. In a build without DDS it also defines the two run functions,
 * so that callers still link and the user gets a usage error.
 */
#include "DdsCommands.h"

#include <Errors.h>

#include <string>
#include <vector>

namespace cli {

namespace {

const std::vector<std::string> kDdsOnlyOptions{"domain", "frame-id", "reliable"};
const std::vector<std::string> kEventsOnlyOptions{"type", "queue", "factory", "wait", "remove"};

// The Event Service where it is built, else DDS.
#ifdef RF_HAVE_SERVICES
const char *const kDefaultVia = "events";
#else
const char *const kDefaultVia = "dds";
#endif

}  // namespace

bool viaDds(const Args &args) {
    const std::string via = args.text("via", kDefaultVia);
    if (via != "events" && via != "dds") throw UsageError("--via is events or dds, not '" + via + "'");
    const bool dds = via == "dds";
#ifndef RF_HAVE_SERVICES
    if (!dds) throw UsageError("--via events: this program is built without the Event Service");
#endif
    // The default counts as a choice: where it is events, --domain without --via is refused just
    // as with --via events.
    for (const std::string &name : dds ? kEventsOnlyOptions : kDdsOnlyOptions)
        if (args.has(name)) throw UsageError("--" + name + (dds ? " is for --via events" : " is for --via dds"));
    return dds;
}

// The fallback -1 lies outside 0 to 86400, so it cannot pass for an age the user gave.
double maxAgeFrom(const Args &args) { return args.decimal("max-age", -1, 0, 86400); }

std::vector<OptionInfo> viaOptions(std::vector<OptionInfo> own) {
    own.push_back({"via", true});
    own.push_back({"domain", true});
    own.push_back({"reliable", false});
    return own;
}

#ifndef RF_HAVE_DDS
int runPublishDds(const Args &, Console &) { throw UsageError("--via dds: this program is built without DDS"); }
int runSubscribeDds(const Args &, Console &) { throw UsageError("--via dds: this program is built without DDS"); }
#endif

}  // namespace cli

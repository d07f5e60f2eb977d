#include "DdsCommands.h"

#include <Errors.h>

namespace cli {

namespace {

const char *const kDdsOnlyOptions[] = {"domain", "frame-id", "reliable"};
const char *const kEventsOnlyOptions[] = {"type", "queue", "factory"};

}  // namespace

bool viaDds(const Args &args) {
    const std::string via = args.text("via", "events");
    if (via != "events" && via != "dds") throw UsageError("--via is events or dds, not '" + via + "'");
    const bool dds = via == "dds";
    for (const char *name : dds ? kEventsOnlyOptions : kDdsOnlyOptions)
        if (args.has(name))
            throw UsageError(std::string("--") + name + (dds ? " is for --via events" : " is for --via dds"));
    return dds;
}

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

// `rangefinder publish --via dds` and `rangefinder subscribe --via dds`:
// the scans as a ROS 2 LaserScan topic and the project's full record, with
// no central process (dds/). The commands call these when --via says dds.
#ifndef RANGEFINDER_TOOLS_DDSCOMMANDS_H
#define RANGEFINDER_TOOLS_DDSCOMMANDS_H

#include "Args.h"
#include "Console.h"

#include <vector>

namespace cli {

// --via: true for dds, false for events (the default); UsageError otherwise,
// and for a dds option given without --via dds.
bool viaDds(const Args &args);

// subscribe's --max-age, as cli::ArrivalCheck takes it (-1 when not given).
double maxAgeFrom(const Args &args);

// The options both commands take for --via and DDS.
std::vector<OptionInfo> viaOptions(std::vector<OptionInfo> own);

int runPublishDds(const Args &args, Console &console);
int runSubscribeDds(const Args &args, Console &console);

#define RF_MAX_AGE_HELP                                                                          \
    "  --max-age S         drop scans that arrive more than S seconds late (beyond the\n"        \
    "                      quickest scan's delay); 0 keeps all (default: five scan\n"           \
    "                      periods as the scans' times show them, at least 0.5 s)\n"

#define RF_VIA_HELP                                                                             \
    "  --via events|dds    events (default): through the Event Service; dds: peer to peer on\n" \
    "                      DDS, as ROS 2 LaserScan topic rt/NAME beside the full record on\n"   \
    "                      rangefinder/NAME; no services needed\n"                              \
    "  --domain N          with --via dds: the DDS domain, 0 to 232 (default\n"                 \
    "                      ROS_DOMAIN_ID, else 0)\n"                                            \
    "  --reliable          with --via dds: reliable delivery instead of ROS 2's sensor-data\n"  \
    "                      profile (best effort, the last 5 kept); a reliable subscriber\n"     \
    "                      hears reliable publishers only\n"

}  // namespace cli

#endif

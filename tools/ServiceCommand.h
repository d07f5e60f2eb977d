// What `rangefinder publish` and `rangefinder subscribe` share: the ORB
// made from their -ORB options, and how they speak of the services.
#ifndef RANGEFINDER_TOOLS_SERVICECOMMAND_H
#define RANGEFINDER_TOOLS_SERVICECOMMAND_H

#include "Args.h"

#include <Orb.h>
#include <Reconnect.h>

#include <memory>
#include <string>
#include <vector>

namespace cli {

// The ORB from the command's -ORB options; UsageError for one it refuses.
std::unique_ptr<services::Orb> orbFrom(const Args &args);

// The options both commands take beside the ORB's own.
std::vector<OptionInfo> serviceOptions(std::vector<OptionInfo> own);
std::string factoryName(const Args &args);

// Lines about the services, as "rangefinder: COMMAND: ..." on the standard error.
services::Say sayAs(const char *command);

#define RF_SERVICE_HELP                                                                       \
    "  -ORBInitRef NameService=corbaname::HOST:PORT\n"                                        \
    "                      where the naming service runs; the ORB also takes it from the\n"   \
    "                      ORBInitRef environment variable or its configuration file\n"       \
    "                      (OMNIORB_CONFIG, else /etc/omniORB.cfg); other -ORB options too\n" \
    "  --factory NAME      the event service's channel factory in the naming service\n"       \
    "                      (default EventChannelFactory)\n"

}  // namespace cli

#endif

// What `rangefinder publish` and `rangefinder subscribe` share: the ORB
// made from their -ORB options, and how they speak of the services.
#ifndef RANGEFINDER_TOOLS_SERVICECOMMAND_H
#define RANGEFINDER_TOOLS_SERVICECOMMAND_H

#include "Args.h"

#include <StopSignals.h>

#include <Orb.h>
#include <Reconnect.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace cli {

// The ORB from the command's -ORB options; UsageError for one it refuses.
std::unique_ptr<services::Orb> orbFrom(const Args &args);

// The options both commands take beside the ORB's own.
std::vector<OptionInfo> serviceOptions(std::vector<OptionInfo> own);
std::string factoryName(const Args &args);
// --wait: how long the first connection may take before the command fails.
double waitSeconds(const Args &args);
// ServiceUnavailable (exit 1) at once when the ORB knows no naming service.
void requireNamingService(services::Orb &orb);
// Waits up to `seconds` for the first connection, asking `connected` in
// short slices so that a stop signal ends the wait at once (the command
// then ends as a signal ends it); ServiceUnavailable naming `what` and the
// reason when the time runs out first.
using FirstConnection = std::function<bool(std::chrono::milliseconds limit, std::string &reason)>;
void awaitFirstConnection(const FirstConnection &connected, const StopSignals &signals, const std::string &what,
                          double seconds);

// Lines about the services, as "rangefinder: COMMAND: ..." on the standard error.
services::Say sayAs(const char *command);

#define RF_SERVICE_HELP                                                                       \
    "  -ORBInitRef NameService=corbaname::HOST:PORT\n"                                        \
    "                      where the naming service runs; the ORB also takes it from the\n"   \
    "                      ORBInitRef environment variable or its configuration file\n"       \
    "                      (OMNIORB_CONFIG, else /etc/omniORB.cfg); other -ORB options too\n" \
    "  --factory NAME      the event service's channel factory in the naming service\n"       \
    "                      (default EventChannelFactory)\n"                                  \
    "  --wait S            fail (exit 1) when the services cannot be reached within S\n"     \
    "                      seconds of the start (default 10); later losses are waited out\n"

}  // namespace cli

#endif

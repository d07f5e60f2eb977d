// The options of every subcommand that talks to a sensor, turned into what
// the acquisition layer takes.
#ifndef RANGEFINDER_TOOLS_LINKOPTIONS_H
#define RANGEFINDER_TOOLS_LINKOPTIONS_H

#include "Args.h"

#include <ScanAcquire.h>
#include <SensorLink.h>

#include <string>
#include <vector>

namespace cli {

// The options every subcommand that talks to a sensor accepts.
// Each subcommand's own options follow them.
std::vector<OptionInfo> linkOptions(std::vector<OptionInfo> own);

// Takes the device from the positionals when there is one more than the
// `trailing` arguments the subcommand needs; removes it from `rest`.
LinkTarget linkTarget(const Args &args, size_t trailing, std::vector<std::string> &rest);

// The sensor of a subcommand that streams scans and takes no argument but
// DEVICE; the built-in sensor scans at a real sensor's pace.
LinkTarget streamingTarget(const Args &args);

// The request that --first, --last, --group, --chars, --count and
// --duration ask for; without either of the last two, `defaultCount` scans
// (0: until stopped). UsageError for values out of range.
ScanRequest scanRequestFrom(const Args &args, int defaultCount);

// What every subcommand that talks to a sensor says about DEVICE.
#define RF_DEVICE_HELP                                                                       \
    "  DEVICE              the sensor's serial device, e.g. /dev/ttyACM0; without one (or\n" \
    "                      with --sim) a simulated sensor runs inside the program\n"         \
    "  --sim               use the built-in simulated sensor\n"                              \
    "  --sim-protocol 1|2  the protocol the built-in sensor speaks (default 2)\n"            \
    "  --bitrate RATE      try this bit rate first (default: the one that last worked on\n"  \
    "                      the device, kept under $XDG_CACHE_HOME/rangefinder/)\n"           \
    "  --protocol 1|2      try this protocol first (default: the one that last worked)\n"     \
    "  -v, --verbose       show the library's text for every probe while connecting\n"

}  // namespace cli

#endif

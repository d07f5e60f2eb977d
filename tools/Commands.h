// The subcommands of the rangefinder program.
#ifndef RANGEFINDER_TOOLS_COMMANDS_H
#define RANGEFINDER_TOOLS_COMMANDS_H

#include "Args.h"
#include "Console.h"

#include <vector>

namespace cli {

struct Command {
    const char *name;
    const char *summary;  // one line for the overview
    const char *help;     // the whole of "rangefinder NAME --help"
    std::vector<OptionInfo> options;
    // Runs with the parsed arguments; returns the exit status or throws
    // UsageError / SensorError.
    int (*run)(const Args &args, Console &console);
    bool orbOptions = false;  // takes the ORB's -ORBname value options
};

Command infoCommand();
Command scanCommand();
Command speedCommand();
Command laserCommand();
Command simCommand();
Command viewCommand();  // built with the browser view (RF_VIEW)
#ifdef RF_HAVE_SERVICES
Command publishCommand();
Command subscribeCommand();
#endif

// What every subcommand that talks to a sensor says about DEVICE.
#define RF_DEVICE_HELP                                                                       \
    "  DEVICE              the sensor's serial device, e.g. /dev/ttyACM0; without one (or\n" \
    "                      with --sim) a simulated sensor runs inside the program\n"         \
    "  --sim               use the built-in simulated sensor\n"                              \
    "  --sim-protocol 1|2  the protocol the built-in sensor speaks (default 2)\n"            \
    "  --bitrate RATE      try this bit rate first (default: the one that last worked on\n"  \
    "                      the device, kept under $XDG_CACHE_HOME/rangefinder/)\n"           \
    "  --protocol 1|2      try this protocol first (default: the one that last worked)\n"

}  // namespace cli

#endif

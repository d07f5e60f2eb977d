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
#ifdef RF_HAVE_VIEW
Command viewCommand();
#endif
#if defined(RF_HAVE_SERVICES) || defined(RF_HAVE_DDS)
Command publishCommand();
Command subscribeCommand();
#endif

}  // namespace cli

#endif

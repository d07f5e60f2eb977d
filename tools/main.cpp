// rangefinder: the command-line face of the sensor library.
#include "Commands.h"
#include "Console.h"

#include <Errors.h>
#include <scip.h>

#include <cstring>
#include <string>
#include <vector>

using namespace cli;

namespace {

// The order here is the order in which writeOverview lists the commands. One left out by the
// build's macros is reported as unknown when called.
std::vector<Command> allCommands() {
    std::vector<Command> commands{infoCommand(), scanCommand(), speedCommand(), laserCommand(), simCommand()};
#ifdef RF_HAVE_VIEW
    commands.push_back(viewCommand());
#endif
#if defined(RF_HAVE_SERVICES) || defined(RF_HAVE_DDS)
    commands.push_back(publishCommand());
    commands.push_back(subscribeCommand());
#endif
    return commands;
}

void writeOverview(FILE *out, const std::vector<Command> &commands) {
    fputs("usage: rangefinder COMMAND [ARGS] [--help]\n"
          "       rangefinder --version\n"
          "\n"
          "Drives a scanning laser range finder (SCIP 1.1 or 2.0) on a serial line. Without a\n"
          "DEVICE the commands work against a simulated sensor inside the program.\n"
          "\n"
          "commands:\n",
          out);
    // Names are padded to nine characters; a longer one would push its summary out of the column.
    for (const Command &command : commands) fprintf(out, "  %-9s %s\n", command.name, command.summary);
    fputs("\n"
          "Data go to the standard output, progress and the sensor's messages to the\n"
          "standard error. Exit status: 0 success, 1 the device, line or sensor failed or\n"
          "the data could not be written, 2 a usage error. `rangefinder COMMAND --help`\n"
          "tells more.\n",
          out);
}

// Looks at every word before Args parses them, so help is shown even when other options on the
// line are wrong.
bool wantsHelp(const std::vector<std::string> &words) {
    for (const std::string &word : words)
        if (word == "--help" || word == "-h") return true;
    return false;
}

int run(int argc, char **argv, Console &console) {
    const std::vector<Command> commands = allCommands();
    // A missing command is a usage error, so the overview goes to the standard error; when asked
    // for, it is data and goes to the console's output.
    if (argc < 2) {
        writeOverview(stderr, commands);
        return kExitUsage;
    }
    std::string name = argv[1];
    if (name == "--help" || name == "-h" || name == "help") {
        writeOverview(console.data(), commands);
        return kExitOk;
    }
    if (name == "--version") {
        fprintf(console.data(), "rangefinder %s\n", scipVersion());
        return kExitOk;
    }
    // Points into commands, which has to stay unchanged until the command has run.
    const Command *command = nullptr;
    for (const Command &candidate : commands)
        if (name == candidate.name) command = &candidate;
    if (command == nullptr) {
        note("unknown command '%s' (try rangefinder --help)", name.c_str());
        return kExitUsage;
    }
    // argc is at least 2 here; with exactly 2 the range is empty.
    std::vector<std::string> words(argv + 2, argv + argc);
    if (wantsHelp(words)) {
        fputs(command->help, console.data());
        return kExitOk;
    }
    // Handlers are tried from top to bottom. The general one has to stay last, or it would take
    // usage errors as well, and they would lose their own status and the hint to --help.
    try {
        Args args(words, command->options, command->orbOptions);
        return command->run(args, console);
    } catch (const UsageError &e) {
        note("%s: %s (see rangefinder %s --help)", command->name, e.what(), command->name);
        return kExitUsage;
    } catch (const SensorError &e) {
        note("%s: %s", command->name, e.what());
        return kExitSensor;
    } catch (const std::exception &e) {  // OutputError among them
        note("%s: %s", command->name, e.what());
        return kExitSensor;
    }
}

}  // namespace

int main(int argc, char **argv) {
    // Lives outside run() so that finish() comes after every way out of it, help and version
    // included.
    Console console;
    int status = run(argc, argv, console);
    try {
        console.finish();
    } catch (const OutputError &e) {
        // A failed command has said why already, often this very reason.
        if (status != kExitOk) return status;
        // Reached only after a success: output that could not be written turns status 0 into a
        // failure.
        note("%s", e.what());
        return kExitSensor;
    }
    return status;
}

// rangefinder-sim: serves one simulated sensor on a pseudo-terminal until
// SIGINT or SIGTERM, after printing the device path to open.
#include "SimSensor.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>

namespace {

// Goes to standard error with exit code 2 for bad arguments, and to standard output with exit code
// 0 for help. The defaults quoted here repeat those in sim::Config, so change both together.
const char kUsage[] =
    "usage: rangefinder-sim [--protocol 1|2] [--bitrate RATE] [--usb] [--pace] [--noise MM]\n"
    "  Creates a simulated range finder behind a pseudo-terminal, prints the\n"
    "  device path to open, and serves until SIGINT or SIGTERM.\n"
    "  --protocol 1|2   SCIP 1.1 or SCIP 2.0 (default 2)\n"
    "  --bitrate RATE   the line speed it answers at (default 19200)\n"
    "  --usb            refuse bit rate changes as a sensor on USB does\n"
    "  --pace           send at the line's real speed\n"
    "  --noise MM       standard deviation of range noise in mm (default 0)\n";

// The whole text must be a number: "12x" fails because strtod stops at the x, and "" because
// nothing is consumed. "1.92e4" passes as 19200. `value` is written even on failure.
bool parseNumber(const char *text, double &value) {
    char *end = nullptr;
    value = std::strtod(text, &end);
    return end != text && *end == '\0';
}

// Fills the configuration from the arguments; false (after a message on
// standard error) for arguments it cannot use.
bool parseArguments(int argc, char **argv, sim::Config &config, bool &help) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            // Returns at once, so arguments after the help flag are not checked; a bad one before
            // it has already failed.
            help = true;
            return true;
        }
        if (arg == "--usb") {
            config.usb = true;
            continue;
        }
        if (arg == "--pace") {
            config.pace = true;
            continue;
        }
        if (arg != "--protocol" && arg != "--bitrate" && arg != "--noise") {
            std::fprintf(stderr, "rangefinder-sim: unknown argument '%s'\n", arg.c_str());
            return false;
        }
        double value = 0;
        // The bound is tested first, so an option at the end of the line never reads past the
        // arguments.
        if (i + 1 >= argc || !parseNumber(argv[i + 1], value)) {
            std::fprintf(stderr, "rangefinder-sim: %s needs a number\n", arg.c_str());
            return false;
        }
        // Steps over the value just used, or the next round would take it for an option.
        ++i;
        if (arg == "--noise") {
            if (value < 0) {
                std::fprintf(stderr, "rangefinder-sim: --noise must not be negative\n");
                return false;
            }
            config.noiseMm = value;
        } else if (arg == "--protocol") {
            // Compared before the cast, so 1.5 is refused rather than cut down to 1.
            if (value != 1 && value != 2) {
                std::fprintf(stderr, "rangefinder-sim: --protocol must be 1 or 2\n");
                return false;
            }
            config.protocol = static_cast<int>(value);
        } else {
            config.bitrate = static_cast<int>(value);
            // 19200.5 becomes 19200 in the cast, differs from the value and is refused. Whether
            // the sensor supports the rate is checked later, by its constructor.
            if (config.bitrate != value) {
                std::fprintf(stderr, "rangefinder-sim: --bitrate must be a whole number\n");
                return false;
            }
        }
    }
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    sim::Config config;
    bool help = false;
    if (!parseArguments(argc, argv, config, help)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    if (help) {
        std::fputs(kUsage, stdout);
        return 0;
    }

    // Blocked before the serving thread exists, so that only sigwait sees them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    try {
        sim::Sensor sensor(config);
        sensor.start();
        std::printf("%s\n", sensor.path().c_str());
        // Main blocks next; into a pipe the path would otherwise sit in the buffer, unseen by the
        // reader.
        std::fflush(stdout);
        int signal = 0;
        // A stop signal that came after the mask was set is still pending, so this returns at
        // once.
        sigwait(&stopSignals, &signal);
        sensor.stop();
    } catch (const std::invalid_argument &e) {
        // This handler must precede the std::exception one, which would also match. An unsupported
        // bit rate lands here and exits with 2, like other bad arguments; other failures exit with
        // 1.
        std::fprintf(stderr, "rangefinder-sim: %s\n", e.what());
        return 2;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "rangefinder-sim: %s\n", e.what());
        return 1;
    }
    return 0;
}

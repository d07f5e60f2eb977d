// The two ways a subcommand fails, each with its exit status.
#ifndef RANGEFINDER_ACQUIRE_ERRORS_H
#define RANGEFINDER_ACQUIRE_ERRORS_H

#include <stdexcept>

namespace cli {

enum ExitStatus {
    kExitOk = 0,
    kExitSensor = 1,
    kExitUsage = 2
};

// The command line asks for something the tool can't do (exit 2).
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The device, the line or the sensor failed (exit 1).
struct SensorError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The data could not be written where they were to go (exit 1).
struct OutputError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

}  // namespace cli

#endif

// Opening a device the way the library will, before the library does, so
// that a failure can be explained with the system's reason and a remedy.
#ifndef RANGEFINDER_ACQUIRE_DEVICECHECK_H
#define RANGEFINDER_ACQUIRE_DEVICECHECK_H

#include <string>

namespace cli {

// Throws SensorError with the reason, and for a permission error the group
// that owns the device and how to get access, when the device can't be
// opened for reading and writing; and when it is not a terminal, since no
// serial sensor can be behind it then.
void checkDeviceOpens(const std::string &device);

// The explanation checkDeviceOpens gives for an open() failure with errno `error`.
std::string explainOpenFailure(const std::string &device, int error);

}  // namespace cli

#endif

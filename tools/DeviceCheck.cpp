/*
 * Tries whether a serial device can be opened and, when it can't, turns the errno into a message
 * with advice for missing permission or a missing device.
 */
#include "DeviceCheck.h"

#include "Errors.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cli {

namespace {

// Falls back to the number when the group has no name, so a group 1234 without an entry gives
// "1234". Empty only when stat() fails.
std::string owningGroup(const std::string &device) {
    struct stat info;
    if (stat(device.c_str(), &info) != 0) return "";
    if (const struct group *entry = getgrgid(info.st_gid)) return entry->gr_name;
    return std::to_string(info.st_gid);
}

}  // namespace

// Takes the errno as an argument because the calls made in here, stat() among them, may overwrite
// the global one.
std::string explainOpenFailure(const std::string &device, int error) {
    std::string text = "cannot open " + device + ": " + std::strerror(error);
    if (error == EACCES || error == EPERM) {
        std::string group = owningGroup(device);
        if (group.empty()) group = "that owns the device";
        text += "\n  The device belongs to group '" + group +
                "'. Join it and log in again:\n"
                "    sudo usermod -aG " + group + " \"$USER\"\n"
                "  or give yourself the device with a udev rule, for example in\n"
                "  /etc/udev/rules.d/99-rangefinder.rules:\n"
                "    SUBSYSTEM==\"tty\", KERNEL==\"ttyACM*\", MODE=\"0660\", GROUP=\"" + group + "\"";
    } else if (error == ENOENT) {
        text += "\n  Is the sensor plugged in? Serial and USB sensors usually appear as "
                "/dev/ttyACM* or /dev/ttyUSB*.";
    }
    return text;
}

void checkDeviceOpens(const std::string &device) {
    // O_NOCTTY keeps the device from becoming the program's controlling terminal, and O_NONBLOCK
    // keeps open() from waiting for a carrier signal.
    int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) throw SensorError(explainOpenFailure(device, errno));
    close(fd);
}

}  // namespace cli

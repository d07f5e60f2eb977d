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

// The group the advice gives serial devices to, as the shipped rule does.
const char kSerialGroup[] = "dialout";

// The shipped udev rule, udev/99-rangefinder.rules, line for line.
const char kUdevRule[] = "    SUBSYSTEM==\"tty\", KERNEL==\"ttyACM[0-9]*\", MODE=\"0660\", GROUP=\"dialout\"\n"
                         "    SUBSYSTEM==\"tty\", KERNEL==\"ttyUSB[0-9]*\", MODE=\"0660\", GROUP=\"dialout\"";

std::string groupName(gid_t gid) {
    if (const struct group *entry = getgrgid(gid)) return entry->gr_name;
    return std::to_string(gid);
}

// Groups whose members get far more than one device: never advise joining.
bool grantsTooMuch(gid_t gid, const std::string &name) {
    static const char *const kPrivileged[] = {"root", "wheel", "sudo", "admin", "adm", "disk", "kmem", "shadow"};
    if (gid == 0) return true;
    for (const char *privileged : kPrivileged)
        if (name == privileged) return true;
    return false;
}

std::string udevAdvice() {
    return std::string("  Give the device to a group such as '") + kSerialGroup +
           "' with a udev rule in /etc/udev/rules.d/99-rangefinder.rules\n"
           "  (installed as " RF_UDEV_RULE_INSTALLED "):\n" +
           kUdevRule +
           "\n  then load it: sudo udevadm control --reload && sudo udevadm trigger\n"
           "  and join that group (log in again afterwards):\n"
           "    sudo usermod -aG " +
           kSerialGroup + " \"$USER\"";
}

// Why the device refused, and the remedy: joining the device's group where
// that gives access and nothing more, a udev rule otherwise.
std::string permissionAdvice(const std::string &device) {
    struct stat info;
    if (stat(device.c_str(), &info) != 0)
        return std::string("\n  Who owns the device can't be told (") + std::strerror(errno) + ").\n" + udevAdvice();
    const std::string group = groupName(info.st_gid);
    if (grantsTooMuch(info.st_gid, group))
        return "\n  The device belongs to group '" + group +
               "'; joining that group would give far more than the device.\n" + udevAdvice();
    if ((info.st_mode & (S_IRGRP | S_IWGRP)) != (S_IRGRP | S_IWGRP)) {
        char mode[8];
        snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
        return "\n  The device belongs to group '" + group + "', but its mode " + mode +
               " does not let that group read and write it: joining it would not help.\n" + udevAdvice();
    }
    return "\n  The device belongs to group '" + group +
           "', which may read and write it. Join it and log in again:\n"
           "    sudo usermod -aG " +
           group +
           " \"$USER\"\n"
           "  or give the device to another group with a udev rule, for example in\n"
           "  /etc/udev/rules.d/99-rangefinder.rules (installed as " RF_UDEV_RULE_INSTALLED "):\n" +
           kUdevRule;
}

}  // namespace

std::string explainOpenFailure(const std::string &device, int error) {
    std::string text = "cannot open " + device + ": " + std::strerror(error);
    if (error == EACCES || error == EPERM) {
        text += permissionAdvice(device);
    } else if (error == ENOENT) {
        text += "\n  Is the sensor plugged in? Serial and USB sensors usually appear as "
                "/dev/ttyACM* or /dev/ttyUSB*.";
    }
    return text;
}

void checkDeviceOpens(const std::string &device) {
    int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) throw SensorError(explainOpenFailure(device, errno));
    // A serial line is a terminal; anything else (/dev/null, a file) has no
    // sensor behind it, and the library would only wait for answers.
    const bool terminal = isatty(fd) != 0;
    close(fd);
    if (!terminal)
        throw SensorError(device + " is not a terminal, so no serial sensor can be on it"
                                   " (serial and USB sensors appear as /dev/ttyACM* or /dev/ttyUSB*)");
}

}  // namespace cli

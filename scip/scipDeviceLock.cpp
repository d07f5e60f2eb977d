// One program on a line at a time: the exclusive advisory lock that every
// handle takes on its device, as serial tools do, and who holds it.
#include "scip.h"
#include "scipPort.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// /proc/locks lists every lock of the system, a line each; a system with
// more than this many is not searched further (the holder is then unknown).
constexpr int kMostLockLines = 100000;

}  // namespace

namespace scip {

bool lockDevice(int fd) {
    // Only a terminal becomes a handle. A lock on anything else (/dev/null,
    // which every program shares) would make a second program's open, which
    // fails in the same way, say busy instead of why.
    if (!isatty(fd)) return true;
    // Each open of a pseudo-terminal master (/dev/ptmx) makes a line of its
    // own, all under one inode: a lock there would be one for every line.
    unsigned ptyNumber;
    if (ioctl(fd, TIOCGPTN, &ptyNumber) == 0) return true;
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno == EWOULDBLOCK) {
        errno = EBUSY;
        return false;
    }
    // A device or file system without locks can be shared, as before.
    return true;
}

}  // namespace scip

extern "C" {

long scipLockHolder(const char *device) {
    struct stat st;
    if (device == nullptr || stat(device, &st) != 0) return 0;
    FILE *locks = fopen("/proc/locks", "re");
    if (locks == nullptr) return 0;
    long holder = 0;
    char line[256];
    for (int n = 0; holder == 0 && n < kMostLockLines && fgets(line, sizeof line, locks) != nullptr; ++n) {
        // "1: FLOCK  ADVISORY  WRITE 1234 00:1a:3 0 EOF"; waiting locks say "->".
        char type[16], mode[16], access[16];
        long pid = 0;
        unsigned major = 0, minor = 0;
        unsigned long inode = 0;
        if (sscanf(line, "%*d: %15s %15s %15s %ld %x:%x:%lu", type, mode, access, &pid, &major, &minor, &inode) != 7)
            continue;
        if (strcmp(type, "FLOCK") == 0 && major == major(st.st_dev) && minor == minor(st.st_dev) &&
            inode == st.st_ino)
            holder = pid > 0 ? pid : 0;
    }
    fclose(locks);
    return holder;
}

}  // extern "C"

/*
 * Takes the number of open descriptors from /proc/self/fd, where each one is an entry and dot
 * names are skipped.
 */
#include "OpenDescriptors.h"

#include <dirent.h>

namespace testsupport {

int openDescriptors() {
    DIR *dir = opendir("/proc/self/fd");
    if (dir == nullptr) return -1;
    int count = 0;
    while (const dirent *entry = readdir(dir))
        if (entry->d_name[0] != '.') ++count;
    closedir(dir);
    return count - 1;  // the listing's own
}

}  // namespace testsupport

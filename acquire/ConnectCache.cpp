#include "ConnectCache.h"

#include <scip.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cli {

namespace {

std::string cacheFolder() {
    const char *xdg = getenv("XDG_CACHE_HOME");
    if (xdg != nullptr && xdg[0] == '/') return std::string(xdg) + "/rangefinder";
    const char *home = getenv("HOME");
    if (home != nullptr && home[0] == '/') return std::string(home) + "/.cache/rangefinder";
    return "";
}

// The device path as one file name: letters, digits, '.', '-' and '_' stay,
// every other byte becomes %XX, so two paths never share a name.
std::string fileNameOf(const std::string &device) {
    std::string name;
    for (unsigned char c : device) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                     c == '-' || c == '_';
        if (plain) {
            name += static_cast<char>(c);
        } else {
            char escaped[4];
            snprintf(escaped, sizeof escaped, "%%%02X", c);
            name += escaped;
        }
    }
    return name;
}

bool makeFolder(const std::string &path) {
    if (mkdir(path.c_str(), 0700) == 0 || errno == EEXIST) return true;
    if (errno != ENOENT) return false;
    size_t slash = path.rfind('/');
    if (slash == 0 || slash == std::string::npos || !makeFolder(path.substr(0, slash))) return false;
    return mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

// The file at `path` for reading, when it is a regular file; null otherwise.
// Opening without blocking and without following a link, then asking the
// descriptor what it is, keeps a FIFO (whose open or read would wait for a
// writer for ever), a device or a link to either from holding up a command.
FILE *openRegularFile(const std::string &path) {
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat status;
    FILE *file = nullptr;
    if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) file = fdopen(fd, "r");
    if (file == nullptr) close(fd);
    return file;
}

}  // namespace

std::string cacheFileFor(const std::string &device) {
    std::string folder = cacheFolder();
    if (folder.empty() || device.empty()) return "";
    return folder + "/" + fileNameOf(device);
}

ConnectHint cachedHint(const std::string &device) {
    std::string path = cacheFileFor(device);
    if (path.empty()) return {};
    FILE *file = openRegularFile(path);
    if (file == nullptr) return {};
    ConnectHint hint;
    char rest = 0;
    int fields = fscanf(file, "bitrate %d\nprotocol %d\n%c", &hint.bitrate, &hint.version, &rest);
    bool failed = ferror(file) != 0;
    fclose(file);
    // The whole file or nothing: two fields, no more text, values the library knows.
    if (failed || fields != 2 || bitrate(hint.bitrate) == 0 || (hint.version != 1 && hint.version != 2)) return {};
    return hint;
}

void rememberHint(const std::string &device, const ConnectHint &hint) {
    std::string path = cacheFileFor(device);
    if (path.empty() || hint.bitrate == 0 || hint.version == 0 || cachedHint(device) == hint) return;
    if (!makeFolder(path.substr(0, path.rfind('/')))) return;
    std::string temporary = path + ".XXXXXX";
    int fd = mkstemp(&temporary[0]);
    if (fd < 0) return;
    FILE *file = fdopen(fd, "w");
    if (file == nullptr) {
        close(fd);
        unlink(temporary.c_str());
        return;
    }
    fprintf(file, "bitrate %d\nprotocol %d\n", hint.bitrate, hint.version);
    bool written = ferror(file) == 0;
    if (fclose(file) != 0) written = false;
    if (!written || rename(temporary.c_str(), path.c_str()) != 0) unlink(temporary.c_str());
}

}  // namespace cli

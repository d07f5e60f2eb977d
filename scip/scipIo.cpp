#include "scipIo.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace scip {

bool readLine(FILE *stream, char *buf) {
    clearerr(stream);
    buf[0] = '\0';
    if (fgets(buf, kLineBufSize, stream) == nullptr) {
        clearerr(stream);
        return false;
    }
    return true;
}

bool writeAll(FILE *stream, const char *data, size_t len) {
    int fd = fileno(stream);
    while (len > 0) {
        ssize_t n = write(fd, data, len);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

bool isEndLine(const char *line) { return line[0] == '\n' && line[1] == '\0'; }

}  // namespace scip

#include "scipIo.h"

#include <cerrno>
#include <unistd.h>

namespace scip {

namespace {
// A handle is used by one thread at a time and its stream by no one else, so
// stdio's stream lock, taken twice for every line, buys nothing here.
void clearMarks(FILE *stream) {
#ifdef __GLIBC__
    clearerr_unlocked(stream);
#else
    clearerr(stream);
#endif
}

char *getPiece(char *buf, FILE *stream) {
#ifdef __GLIBC__
    return fgets_unlocked(buf, kLineBufSize, stream);
#else
    return fgets(buf, kLineBufSize, stream);
#endif
}
}  // namespace

bool readLine(FILE *stream, char *buf) {
    clearMarks(stream);
    buf[0] = '\0';
    if (getPiece(buf, stream) == nullptr) {
        clearMarks(stream);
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

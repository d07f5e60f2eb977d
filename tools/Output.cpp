#include "Output.h"

#include "DataStream.h"

#include <Errors.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace cli {

namespace {

// Tries names until one is free: O_EXCL never opens what is already there,
// and 0666 lets the umask decide the mode, as a plain fopen() would.
int createTemporary(const std::string &path, std::string &name) {
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    std::random_device entropy;
    for (int attempt = 0; attempt < 100; ++attempt) {
        name =
            folder + "." + base + "." + std::to_string(getpid()) + "-" + std::to_string(entropy() % 1000000) + ".part";
        int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

}  // namespace

void failedToWrite(const std::string &what, int error) {
    throw OutputError("cannot write " + what + ": " + (error > 0 ? std::strerror(error) : "a write failed"));
}

// A failed write leaves its data in the buffer, so the flush meets the
// failure again and gives its errno.
int writeFailure(FILE *out) {
    errno = 0;
    const bool flushFailed = fflush(out) != 0;
    const int error = errno;
    if (!flushFailed && !ferror(out)) return 0;
    return flushFailed && error != 0 ? error : kReasonUnknown;
}

void checkWritten(FILE *out, const std::string &what) {
    if (int error = writeFailure(out)) failedToWrite(what, error);
}

OutputFile::OutputFile(const std::string &path) : path_(path), target_(path) {
    struct stat existing;
    const bool exists = stat(path.c_str(), &existing) == 0;
    int fd;
    if (exists && !S_ISREG(existing.st_mode)) {
        fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    } else {
        // A link to a file is followed: the file is replaced, the link stays.
        char *resolved = exists ? realpath(path.c_str(), nullptr) : nullptr;
        if (resolved != nullptr) {
            target_ = resolved;
            free(resolved);
        }
        fd = createTemporary(target_, temporary_);
        // A replaced file keeps its permissions.
        if (fd >= 0 && exists) fchmod(fd, existing.st_mode & 07777);
    }
    if (fd < 0) failedToWrite(path, errno);
    // Written directly, the path may be a pipe whose reader stops reading.
    stream_ = temporary_.empty() ? openDataStream(fd) : fdopen(fd, "w");
    if (stream_ == nullptr) {
        const int error = errno;
        close(fd);
        discard();
        failedToWrite(path, error);
    }
}

OutputFile::~OutputFile() { discard(); }

void OutputFile::discard() {
    if (stream_ != nullptr) fclose(stream_);
    stream_ = nullptr;
    if (!temporary_.empty()) unlink(temporary_.c_str());
    temporary_.clear();
}

void OutputFile::commit() {
    int error = writeFailure(stream_);
    if (error == 0 && !temporary_.empty() && fsync(fileno(stream_)) != 0) error = errno;
    FILE *stream = stream_;
    stream_ = nullptr;
    if (fclose(stream) != 0 && error == 0) error = errno;
    if (error == 0 && !temporary_.empty() && rename(temporary_.c_str(), target_.c_str()) != 0) error = errno;
    if (error != 0) {
        discard();
        failedToWrite(path_, error);
    }
    temporary_.clear();
}

}  // namespace cli

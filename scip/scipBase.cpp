// The port handle, the serial line beneath it, and the command exchange.
#include "scip.h"
#include "scipWire.h"
#include "scipCommand.h"
#include "scipConsole.h"
#include "scipDrain.h"
#include "scipIo.h"
#include "scipPort.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// Reads wait in poll(), not in read(), where the device might ignore VTIME
// (a pty master never honours it) and a read would block for ever.
bool makeNonBlocking(int fd) {
    int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// True for a terminal whose reads end at VTIME, as setupPort() just set it:
// the normal line discipline, and not a pseudo-terminal master (whose own
// settings are not the ones tcsetattr() changed).
bool honoursReadTimeout(int fd) {
    int discipline = -1;
    if (ioctl(fd, TIOCGETD, &discipline) != 0 || discipline != N_TTY) return false;
    unsigned ptyNumber;
    if (ioctl(fd, TIOCGPTN, &ptyNumber) == 0) return false;
    termios tio;
    return tcgetattr(fd, &tio) == 0 && tio.c_cc[VMIN] == 0 && tio.c_cc[VTIME] > 0 &&
           tio.c_cc[VTIME] * 100 <= scip::kPauseMs;
}

// A second, non-blocking open of the same line for writing, so that reads
// can block and writes still cannot; -1 where it cannot be had.
int openWriter(int fd) {
    char path[40];
    snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    return open(path, O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
}

// Every read and write through the stream's own, non-blocking descriptor;
// false if it could not be made so.
bool nonBlockingAccess(int fd, scip::LineAccess *access) {
    *access = {fd, fd, false};
    return makeNonBlocking(fd);
}

// Blocking reads with a writer of their own where the line allows it, else
// every read and write non-blocking; false if neither could be set.
bool chooseLineAccess(int fd, scip::LineAccess *access) {
    const int writer = honoursReadTimeout(fd) ? openWriter(fd) : -1;
    if (writer < 0) return nonBlockingAccess(fd, access);
    *access = {fd, writer, true};
    return true;
}

// The device opened for reading and writing and locked for this handle
// alone; -1, with errno and the failure recorded, when it does not open or
// another handle holds it.
int openLocked(const char *device) {
    // O_NOCTTY: a program without a controlling terminal must not acquire
    // the sensor's line as one (it would be killed when the line hangs up).
    int fd = open(device, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int reason = errno;
        scip::noteFailure(SCIP_FAILURE_DEVICE, "");
        errno = reason;
        return -1;
    }
    // Before the line is touched: a second program must not change the
    // settings of a line in use, nor read its replies.
    if (!scip::lockDevice(fd)) {
        close(fd);
        scip::noteFailure(SCIP_FAILURE_DEVICE_BUSY, "");
        errno = EBUSY;
        return -1;
    }
    return fd;
}

}  // namespace

namespace scip {

tPort *openPortUnflushed(const char *device, int bps) {
    const int fd = openLocked(device);
    if (fd < 0) return nullptr;
    PortWithBuffer *block = static_cast<PortWithBuffer *>(calloc(1, sizeof(PortWithBuffer)));
    if (block == nullptr) {
        close(fd);
        return nullptr;
    }
    FILE *stream = fdopen(fd, "r+");
    if (stream == nullptr) {
        close(fd);
        free(block);
        return nullptr;
    }
    // Before any I/O on the stream. A failure leaves stdio's own buffer,
    // which works, only with more reads.
    setvbuf(stream, block->streamBuffer, _IOFBF, sizeof block->streamBuffer);
    block->port.stream = stream;
    LineAccess access;
    bool ready = setupPort(fd, bps) == 0 && chooseLineAccess(fd, &access);
    if (ready && !listPort(&block->port, access) && access.readsBlock) {
        // Unlisted, the library would write to the blocking descriptor.
        close(access.writeFd);
        ready = nonBlockingAccess(fd, &access);
    }
    if (!ready) {
        systemFailure(SCIP_FAILURE_DEVICE, "Could not set terminal parameters ");
        fclose(stream);
        free(block);
        return nullptr;
    }
    return &block->port;
}

tPort *openLine(const char *device, int bps, DrainResult *drained) {
    tPort *port = openPortUnflushed(device, bps);
    if (port != nullptr) *drained = flushLine(port->stream, nullptr);
    return port;
}

void discardPort(tPort *port) {
    const LineAccess access = unlistPort(port);
    if (access.readsBlock) close(access.writeFd);
    fclose(port->stream);
    free(port);
}

}  // namespace scip

extern "C" {

// ---- Port and serial line -------------------------------------------------

speed_t bitrate(int bps) { return scip::speedCode(bps); }

int scipLineBitrate(const tPort *port) {
    if (port == nullptr || port->stream == nullptr) return 0;
    const speed_t code = getBitrate(fileno(port->stream));
    for (const scip::LineRate &rate : scip::kLineRates)
        if (rate.code == code && code != 0) return rate.bitsPerSecond;
    return 0;
}

speed_t getBitrate(int fd) {
    termios tio;
    if (tcgetattr(fd, &tio) != 0) return 0;
    return cfgetospeed(&tio);
}

int setupPort(int fd, int bps) {
    scip::CallScope scope(nullptr);
    speed_t code = bitrate(bps);
    if (code == 0) {
        scip::failure(SCIP_FAILURE_REFUSED, "INVALID BITRATE\n");
        errno = EINVAL;  // gives the caller's scip::systemFailure() a truthful reason
        return 1;
    }
    termios tio;
    if (tcgetattr(fd, &tio) != 0) return 1;
    cfsetospeed(&tio, code);
    cfsetispeed(&tio, code);
    cfmakeraw(&tio);
    tio.c_cflag &= ~CRTSCTS;
    tio.c_cc[VTIME] = 5;
    tio.c_cc[VMIN] = 0;
    const int result = tcsetattr(fd, TCSADRAIN, &tio) == 0 ? 0 : 1;
    scip::lineSpeedChanged();
    return result;
}

tPort *openPort(const char *device, int bps) {
    scip::CallScope scope(nullptr);
    scip::DrainResult drained;
    return scip::openLine(device, bps, &drained);
}

int closePort(tPort *port) {
    scip::CallScope scope(port);
    if (port == nullptr) return 1;
    scip::flushLine(port->stream, port);
    scip::discardPort(port);
    return 0;
}

void skipReceiveBuf(FILE *stream) {
    scip::CallScope scope(nullptr);
    scip::drainLine(stream, nullptr);
}

void flushSensorBuf(FILE *stream) {
    scip::CallScope scope(nullptr);
    scip::flushLine(stream, nullptr);
}

// ---- Command exchange -----------------------------------------------------

int scipProtCheck(tPort *port, int version) { return (port->version == version || port->version == 0) ? 1 : 0; }

int scipSendCmd(tPort *port, const char *cmd, int version) {
    scip::CallScope scope(port);
    return scip::exchange(port, cmd, version, scip::replyDeadline(port, cmd, scip::commandReply(strlen(cmd))));
}

int scipReceiveResEnd(tPort *port) {
    scip::CallScope scope(port);
    return scip::receiveEnd(port, scip::replyDeadline(port, "the end line", {1, 1}));
}

int scipDecode(const char *text, int n) {
    if (n < 0) return -1;  // nothing read, nothing to show
    // Unsigned, so that a count above 5 wraps instead of overflowing.
    unsigned value = 0;
    for (int i = 0; i < n; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (!scip::isEncoded(static_cast<char>(c))) {
            scip::failureText("Could not decode : %s\n", text + i);
            return -1;
        }
        value = (value << 6) + (c - scip::kEncodedZero);
    }
    return static_cast<int>(value);
}

}  // extern "C"

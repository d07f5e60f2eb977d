// The port handle, the serial line beneath it, and the command exchange.
#include "scip.h"
#include "scipConsole.h"
#include "scipIo.h"
#include "scipPort.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

using scip::kLineBufSize;
using scip::readLine;
using scip::writeAll;

namespace {

// A drain ends at half a second of silence. A sensor that never falls
// silent (one left streaming a continuous measurement, or line noise) would
// keep it going for ever, so it gives up after this long.
constexpr double kDrainGiveUpSeconds = 3.0;

const char SCIP1_NORMAL_STATUS[] = "0\n";
const char SCIP2_NORMAL_STATUS[] = "00P\n";
// Stops a continuous measurement; sent only by a drain that met no silence.
const char kStopMeasurement[] = "QT\n";

// A handle and its stream's buffer in one allocation. On a terminal stdio
// picks a 1 KiB buffer of its own (and ignores a size given without a
// buffer), so a scan of a few KiB took several reads. The handle comes
// first, so the tPort pointer is the allocation's: the free() that releases
// a handle after its fclose() releases the buffer too, never before.
struct PortWithBuffer {
    tPort port;
    char streamBuffer[scip::kStreamBufSize];
};

double monotonicSeconds() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Reads and shows lines until a read meets half a second of silence (true),
// or until the give-up time has passed (false).
bool drainUntilSilent(FILE *stream) {
    const double giveUpAt = monotonicSeconds() + kDrainGiveUpSeconds;
    char line[kLineBufSize];
    while (readLine(stream, line)) {
        if (!scip::isEndLine(line)) scip::progress("skipping receive buffer : %s\n", line);
        if (monotonicSeconds() >= giveUpAt) return false;
    }
    return true;
}

}  // namespace

extern "C" {

// ---- Port and serial line -------------------------------------------------

speed_t bitrate(int bps) {
    switch (bps) {
        case 9600: return B9600;
        case 19200: return B19200;
        case 38400: return B38400;
        case 57600: return B57600;
        case 115200: return B115200;
        case 230400: return B230400;
        case 460800: return B460800;
        case 500000: return B500000;
        default: return 0;
    }
}

speed_t getBitrate(int fd) {
    termios tio;
    if (tcgetattr(fd, &tio) != 0) return 0;
    return cfgetospeed(&tio);
}

int setupPort(int fd, int bps) {
    speed_t code = bitrate(bps);
    if (code == 0) {
        scip::failure("INVALID BITRATE\n");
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
    return tcsetattr(fd, TCSADRAIN, &tio) == 0 ? 0 : 1;
}

tPort *openPort(const char *device, int bps) {
    tPort *port = scip::openPortUnflushed(device, bps);
    if (port != nullptr) flushSensorBuf(port->stream);
    return port;
}

}  // extern "C"

tPort *scip::openPortUnflushed(const char *device, int bps) {
    // O_NOCTTY: a program without a controlling terminal must not acquire
    // the sensor's line as one (it would be killed when the line hangs up).
    int fd = open(device, O_RDWR | O_NOCTTY | O_CLOEXEC);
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
    if (setupPort(fd, bps) != 0) {
        scip::systemFailure("Could not set terminal parameters ");
        fclose(stream);
        free(block);
        return nullptr;
    }
    block->port.stream = stream;
    return &block->port;
}

void scip::discardPort(tPort *port) {
    fclose(port->stream);
    free(port);
}

extern "C" {

int closePort(tPort *port) {
    if (port == nullptr) return 1;
    flushSensorBuf(port->stream);
    fclose(port->stream);
    free(port);
    return 0;
}

void skipReceiveBuf(FILE *stream) {
    tcflush(fileno(stream), TCIOFLUSH);
    if (drainUntilSilent(stream)) return;
    // Only a continuous measurement talks without end (one that an earlier
    // program left running, say): ask it to stop, then drain what is left.
    // A sensor that falls silent never sees this line.
    scip::failure("skipReceiveBuf: the sensor did not fall silent within %.0f s; asking it to stop measuring\n",
            kDrainGiveUpSeconds);
    writeAll(stream, kStopMeasurement, sizeof kStopMeasurement - 1);
    if (drainUntilSilent(stream)) return;
    scip::failure("skipReceiveBuf: the sensor did not fall silent within %.0f s; giving up\n",
            kDrainGiveUpSeconds);
}

void flushSensorBuf(FILE *stream) {
    writeAll(stream, scip::LF_STRING, 1);
    usleep(100000);
    skipReceiveBuf(stream);
}

// ---- Command exchange -----------------------------------------------------

int scipProtCheck(tPort *port, int version) {
    return (port->version == version || port->version == 0) ? 1 : 0;
}

int scipSendCmd(tPort *port, const char *cmd, int version) {
    if (!scipProtCheck(port, version)) {
        scip::failure("INVALID VERSION SCIP COMMAND :\tThe sensor is not work in SCIP%d mode\n", version);
        return -2;
    }
    if (!writeAll(port->stream, cmd, strlen(cmd))) {
        scip::systemFailure("Could not send command ");
        return -1;
    }
    char echo[kLineBufSize];
    if (!readLine(port->stream, echo)) {
        scip::failure("NO ECHO BACK\n");
        return -1;
    }
    if (strcmp(echo, cmd) != 0) {
        scip::failure("INVALID ECHO BACK :\tExp = %s\tRec = %s\n", cmd, echo);
        skipReceiveBuf(port->stream);
        return -1;
    }
    char status[kLineBufSize];
    if (!readLine(port->stream, status)) {
        scip::failure("NO STATUS\n");
        return -1;
    }
    scip::progress("status = %s", status);
    if (strcmp(status, SCIP1_NORMAL_STATUS) == 0) return 0;
    if (strcmp(status, SCIP2_NORMAL_STATUS) == 0) return 0;

    scip::failure("STATUS CHECK FAILED : %s", status);
    skipReceiveBuf(port->stream);
    long number = strtol(status, nullptr, 10);
    if (number == 0) return -2;
    // A number beyond int is still a failure; keep it from wrapping into
    // one of the library's own codes.
    if (number > INT_MAX) return INT_MAX;
    if (number < INT_MIN) return INT_MIN;
    return static_cast<int>(number);
}

int scipReceiveResEnd(tPort *port) {
    char line[kLineBufSize];
    if (!readLine(port->stream, line)) return -1;
    if (scip::isEndLine(line)) return 0;
    scip::failure("This response is not the end code\n");
    skipReceiveBuf(port->stream);
    return -2;
}

int scipDecode(const char *text, int n) {
    if (n < 0) return -1;
    // Unsigned, so that a count above 5 wraps instead of overflowing.
    unsigned value = 0;
    for (int i = 0; i < n; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x30 || c > 0x6F) {
            scip::failure("Could not decode : %s\n", text + i);
            return -1;
        }
        value = (value << 6) + (c - 0x30u);
    }
    return static_cast<int>(value);
}

}  // extern "C"

// Changing the speed of the serial line.
#include "scipCommand.h"
#include "scipConsole.h"
#include "scipDrain.h"
#include "scipWire.h"

#include <cstdio>
#include <cstring>

namespace scip {

namespace {
// The status a sensor on USB answers a bit rate change with.
constexpr int kStatusAlreadyAtRate = 3;
}  // namespace

int setHostLineSpeed(tPort *port, speed_t code) {
    int fd = fileno(port->stream);
    termios tio;
    const bool set = tcgetattr(fd, &tio) == 0 && cfsetospeed(&tio, code) == 0 && cfsetispeed(&tio, code) == 0 &&
                     tcsetattr(fd, TCSAFLUSH, &tio) == 0;
    lineSpeedChanged();
    if (!set) {
        systemFailure(SCIP_FAILURE_DEVICE, "Could not set terminal parameters ");
        return -3;
    }
    return 0;
}

int changeBitRate(tPort *port, int bps, const char *cmd, int version) {
    progress("Trying to change bit rate to %d bps ...\n", bps);
    speed_t code = bitrate(bps);
    if (code == 0) {
        failure(SCIP_FAILURE_REFUSED, "INVALID BITRATE\n");
        return 1;
    }
    int fd = fileno(port->stream);
    // Only the host side is compared: the sensor is assumed to follow it.
    if (getBitrate(fd) == code) {
        progress("The sensor is already connected at %d bps\n", bps);
        return 0;
    }
    const Deadline deadline = replyDeadline(port, cmd, commandReply(strlen(cmd)));
    int result = exchange(port, cmd, version, deadline);
    if (result == kStatusAlreadyAtRate) {
        // The exchange has already reported the status and drained the reply.
        progress("The sensor is already worked at %d bps\n", bps);
        progress("The sensor would be connected on USB\n\n");
        return 0;
    }
    if (result != 0) return result;
    if (receiveEnd(port, deadline) != 0) return -1;
    if (setHostLineSpeed(port, code) != 0) return -3;
    if (getBitrate(fd) == code) {
        flushLine(port->stream, port);
        return 0;
    }
    failure(SCIP_FAILURE_DEVICE, "Could not set speed : real bitrate = %d [speed_t]\n", static_cast<int>(getBitrate(fd)));
    return -3;
}

}  // namespace scip

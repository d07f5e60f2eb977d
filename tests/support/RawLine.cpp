/*
 * Sets up serial lines through termios: the rate is looked up in one table, raw mode and both
 * speeds are changed in a copy of the line's settings, and one call writes them back. A failed
 * system call becomes std::runtime_error with the errno text.
 */
#include "RawLine.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace testsupport {

namespace {
[[noreturn]] void fail(const std::string &what) {
    throw std::runtime_error("raw line: " + what + ": " + std::strerror(errno));
}
}  // namespace

const std::vector<BitRate> &bitRates() {
    static const std::vector<BitRate> rates = {{9600, B9600},     {19200, B19200},   {38400, B38400},
                                               {57600, B57600},   {115200, B115200}, {230400, B230400},
                                               {460800, B460800}, {500000, B500000}};
    return rates;
}

speed_t speedCode(int bps) {
    for (const BitRate &rate : bitRates())
        if (rate.bps == bps) return rate.code;
    throw std::invalid_argument("raw line: no termios speed for " + std::to_string(bps) + " bps");
}

void setRawLine(int fd, const LineSetup &setup) {
    // Looked up first, so an unknown rate throws before the line is touched.
    const speed_t code = speedCode(setup.bps);
    termios tio;
    if (tcgetattr(fd, &tio) != 0) fail("tcgetattr");
    cfmakeraw(&tio);
    cfsetospeed(&tio, code);
    cfsetispeed(&tio, code);
    // cfmakeraw leaves hardware flow control as it was.
    tio.c_cflag &= ~CRTSCTS;
    // With VMIN at 0, VTIME limits the whole wait: 5 gives up after half a second.
    if (setup.readTimeoutTenths > 0) {
        tio.c_cc[VMIN] = 0;
        tio.c_cc[VTIME] = static_cast<cc_t>(setup.readTimeoutTenths);
    }
    if (tcsetattr(fd, TCSANOW, &tio) != 0) fail("tcsetattr");
}

int openRawLine(const std::string &path, const LineSetup &setup) {
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | (setup.nonBlocking ? O_NONBLOCK : 0));
    if (fd < 0) fail("cannot open " + path);
    try {
        setRawLine(fd, setup);
    } catch (...) {
        close(fd);
        throw;
    }
    return fd;
}

}  // namespace testsupport

// The host's end of a serial line opened without the sensor library, and
// the one table of bit rates the tests and benchmarks use.
#ifndef RANGEFINDER_TESTS_RAWLINE_H
#define RANGEFINDER_TESTS_RAWLINE_H

#include <termios.h>

#include <string>
#include <vector>

namespace testsupport {

struct BitRate {
    int bps;
    speed_t code;  // the termios speed
};

// Every rate the sensor library knows, slowest first.
const std::vector<BitRate> &bitRates();
// The termios speed of a rate in the table; throws std::invalid_argument for
// any other.
speed_t speedCode(int bps);

struct LineSetup {
    int bps = 19200;
    // Reads return at once, with EAGAIN when nothing is there.
    bool nonBlocking = false;
    // With more than 0 (and blocking), a read returns empty after this many
    // tenths of a second without a byte; with 0, it waits for one.
    int readTimeoutTenths = 0;
};

// Puts an open terminal into raw mode at the rate, without flow control.
// Throws std::runtime_error (with the reason) if the line refuses.
void setRawLine(int fd, const LineSetup &setup);
// Opens a terminal device (close-on-exec, not as the controlling terminal)
// and sets it up as setRawLine does; the caller closes the descriptor.
// Throws std::runtime_error on failure, with nothing left open.
int openRawLine(const std::string &path, const LineSetup &setup);

}  // namespace testsupport

#endif

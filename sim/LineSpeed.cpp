/*
 * Turns plain bit rates into termios speed codes and reads the speed set on a descriptor's line,
 * with 0 as the answer when neither can be given.
 */
#include "LineSpeed.h"

namespace sim {

speed_t speedCode(int rate) {
    switch (rate) {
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

speed_t hostSpeed(int fd) {
    termios tio;
    if (tcgetattr(fd, &tio) != 0) return 0;
    return cfgetospeed(&tio);
}

}  // namespace sim

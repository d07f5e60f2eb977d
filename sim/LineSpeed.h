// The bit rates a line can run at and the terminal speed codes for them.
#ifndef RANGEFINDER_SIM_LINESPEED_H
#define RANGEFINDER_SIM_LINESPEED_H

#include <termios.h>

namespace sim {

// Speed code of a bit rate (B9600 ... B500000), 0 for a rate not in the table.
speed_t speedCode(int rate);
// The host's present output speed on the line of this descriptor; 0 if its
// settings can't be read.
speed_t hostSpeed(int fd);

}  // namespace sim

#endif

// The bit rates a line runs at and what they take per byte: the one table
// of rates and speed codes, read both ways (not installed).
#ifndef RANGEFINDER_SCIP_LINE_RATE_H
#define RANGEFINDER_SCIP_LINE_RATE_H

#include <cstddef>
#include <cstdio>
#include <termios.h>

namespace scip {

// The line rates the library knows, with their terminal speed codes; read
// both ways, so the two directions can never disagree.
struct LineRate {
    int bitsPerSecond;
    speed_t code;
};
extern const LineRate kLineRates[8];
// Speed code of a bit rate, 0 if unknown.
speed_t speedCode(int bitsPerSecond);
// Bit rate of the line under the stream; a descriptor without a line speed
// (a socket, a pipe) moves bytes as fast as they are written and counts as
// the fastest rate.
int lineBitsPerSecond(FILE *stream);
// Seconds that `bytes` take at a bit rate (ten bits a byte).
double transferSeconds(int bitsPerSecond, size_t bytes);
// The same on the line under the stream, at the rate it is set to now.
double transferSeconds(FILE *stream, size_t bytes);

}  // namespace scip

#endif

#include "scipIo.h"

namespace scip {

namespace {

constexpr int kBitsPerByte = 10;  // start bit, eight data bits, stop bit

}  // namespace

const LineRate kLineRates[8] = {{9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600},
                                {115200, B115200}, {230400, B230400}, {460800, B460800}, {500000, B500000}};

speed_t speedCode(int bps) {
    for (const LineRate &rate : kLineRates)
        if (rate.bitsPerSecond == bps) return rate.code;
    return 0;
}

int lineBitsPerSecond(FILE *stream) {
    termios tio;
    if (tcgetattr(fileno(stream), &tio) == 0) {
        const speed_t code = cfgetospeed(&tio);
        for (const LineRate &rate : kLineRates)
            if (rate.code == code) return rate.bitsPerSecond;
        // A terminal at a rate outside the table: take the slowest known.
        return kLineRates[0].bitsPerSecond;
    }
    return kLineRates[sizeof kLineRates / sizeof kLineRates[0] - 1].bitsPerSecond;
}

double transferSeconds(int bitsPerSecond, size_t bytes) {
    return static_cast<double>(bytes) * kBitsPerByte / bitsPerSecond;
}

double transferSeconds(FILE *stream, size_t bytes) { return transferSeconds(lineBitsPerSecond(stream), bytes); }

}  // namespace scip

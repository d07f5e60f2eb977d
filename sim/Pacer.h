// Holds writes to the line's real speed, 10 bits a byte, against absolute
// deadlines counted from the start of a run, so that the average rate stays
// accurate however the individual sleeps fall. A chunk is handed over when
// its last byte would have crossed the line, as a serial driver hands over
// what it has received.
#ifndef RANGEFINDER_SIM_PACER_H
#define RANGEFINDER_SIM_PACER_H

#include <cstddef>
#include <ctime>

namespace sim {

class Pacer {
public:
    // Starts a new run at this bit rate, from now.
    void restart(int rate);
    // How many bytes to write at once: about 2 ms of the line, 4 to 64.
    size_t chunk() const;
    // Sleeps until n more bytes would have crossed the line. A host that
    // held writes up for longer starts a new run.
    void holdFor(size_t n);
    // Accounts for n bytes written.
    void sent(size_t n) { bytes_ += n; }

private:
    int rate_ = 19200;
    timespec start_{};
    unsigned long long bytes_ = 0;
};

}  // namespace sim

#endif

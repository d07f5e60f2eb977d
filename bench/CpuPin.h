// Keeps the calling thread on a few fixed processors while it lives, and
// with it every process and thread it starts meanwhile (they inherit the
// mask). A round trip between two processes is paced by how fast each end
// wakes; left to the scheduler, the ends land on other processors from one
// run to the next, and the figure moves with them.
#ifndef RANGEFINDER_BENCH_CPU_PIN_H
#define RANGEFINDER_BENCH_CPU_PIN_H

#include <sched.h>

namespace bench {

class CpuPin {
public:
    // The last `count` processors the thread may run on; fewer if it has
    // fewer. Does nothing if the mask can't be read or set.
    explicit CpuPin(int count);
    ~CpuPin();  // gives the thread its earlier mask back
    CpuPin(const CpuPin &) = delete;
    CpuPin &operator=(const CpuPin &) = delete;

private:
    cpu_set_t saved_;
    bool pinned_ = false;
};

}  // namespace bench

#endif

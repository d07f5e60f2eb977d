/*
 * Narrows the calling thread's processor mask and restores the saved one only if the narrowing
 * succeeded.
 */
#include "CpuPin.h"

namespace bench {

CpuPin::CpuPin(int count) {
    CPU_ZERO(&saved_);
    if (sched_getaffinity(0, sizeof saved_, &saved_) != 0) return;
    cpu_set_t pin;
    CPU_ZERO(&pin);
    int taken = 0;
    // From the highest number down: with 0 to 3 allowed and count 2, it takes 3 and 2.
    for (int cpu = CPU_SETSIZE - 1; cpu >= 0 && taken < count; --cpu) {
        if (!CPU_ISSET(cpu, &saved_)) continue;
        CPU_SET(cpu, &pin);
        ++taken;
    }
    pinned_ = taken > 0 && sched_setaffinity(0, sizeof pin, &pin) == 0;
}

CpuPin::~CpuPin() {
    if (pinned_) sched_setaffinity(0, sizeof saved_, &saved_);
}

}  // namespace bench

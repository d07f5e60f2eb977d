// Counts the scans missing between the sequence numbers a subscriber
// receives: a publisher numbers every scan it met, so a jump of n + 1 means
// n scans lost on the way (or at the sensor). A number at or below the last
// one starts a new run: the publisher started again.
#ifndef RANGEFINDER_DDS_SEQUENCEGAPS_H
#define RANGEFINDER_DDS_SEQUENCEGAPS_H

#include <cstdint>

namespace rfdds {

class SequenceGaps {
public:
    // The scans missing just before this one (0 for the first, and after
    // a restart).
    uint64_t receive(uint64_t sequence) {
        uint64_t missing = 0;
        if (started_ && sequence > last_) missing = sequence - last_ - 1;
        if (started_ && sequence <= last_) ++restarts_;
        started_ = true;
        last_ = sequence;
        missing_ += missing;
        return missing;
    }
    uint64_t missing() const { return missing_; }
    uint64_t restarts() const { return restarts_; }

private:
    bool started_ = false;
    uint64_t last_ = 0;
    uint64_t missing_ = 0;
    uint64_t restarts_ = 0;
};

}  // namespace rfdds

#endif

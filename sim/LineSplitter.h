// Splits what the host sends into lines at each line feed, in a bounded
// buffer: a line that runs past kMaxLine characters is dropped whole.
#ifndef RANGEFINDER_SIM_LINESPLITTER_H
#define RANGEFINDER_SIM_LINESPLITTER_H

#include <cstddef>
#include <functional>
#include <string>

namespace sim {

class LineSplitter {
public:
    static constexpr size_t kMaxLine = 100;

    // Calls onLine for each complete line (with its line feed).
    void feed(const char *data, size_t n, const std::function<void(const std::string &)> &onLine);
    // Forgets the line in progress (it was garbled).
    void reset();

private:
    std::string partial_;
    bool overlong_ = false;  // dropping the rest of a line that ran too long
};

}  // namespace sim

#endif

/*
 * Gathers bytes in partial_ across calls, so a line may arrive in pieces, and hands it on at its
 * line feed.
 */
#include "LineSplitter.h"

namespace sim {

void LineSplitter::feed(const char *data, size_t n, const std::function<void(const std::string &)> &onLine) {
    for (size_t i = 0; i < n; ++i) {
        char c = data[i];
        if (overlong_) {
            overlong_ = c != '\n';
            continue;
        }
        partial_ += c;
        if (c == '\n') {
            onLine(partial_);
            partial_.clear();
        } else if (partial_.size() > kMaxLine) {
            // 100 characters plus a line feed still pass; any other 101st character drops the
            // line.
            partial_.clear();
            overlong_ = true;
        }
    }
}

void LineSplitter::reset() {
    partial_.clear();
    overlong_ = false;
}

}  // namespace sim

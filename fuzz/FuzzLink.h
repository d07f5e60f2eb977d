// A library handle whose other end the fuzz harness holds: a socket pair.
//
// The harness writes the whole reply of the "sensor" and then shuts down its
// sending side, so a read that has used up the reply meets the end of the
// stream at once, the way a read meets a pause on the real line: no run ever
// waits on a timer. What the library writes goes into the peer's receive
// queue and is discarded with the peer.
#ifndef RANGEFINDER_FUZZ_FUZZLINK_H
#define RANGEFINDER_FUZZ_FUZZLINK_H

#include "scip.h"

#include <string>

namespace fuzzing {

// Replies longer than this are cut, so writing them can never block.
constexpr size_t kMaxReplyBytes = 64 * 1024;

class FuzzLink {
public:
    FuzzLink(const std::string &reply, int version, int state);
    ~FuzzLink();
    FuzzLink(const FuzzLink &) = delete;
    FuzzLink &operator=(const FuzzLink &) = delete;

    tPort *port() { return &port_; }

private:
    tPort port_{};
    int peer_ = -1;
};

// Sends what the library prints to the console to /dev/null, once, unless
// the environment variable RF_FUZZ_VERBOSE is set. The harness's own
// reports and the sanitizers' go to the standard error descriptor directly.
void quietConsole();

// Reports a broken contract on the standard error descriptor and aborts, so
// that the fuzzer keeps the input.
void require(bool condition, const char *what);

}  // namespace fuzzing

#endif

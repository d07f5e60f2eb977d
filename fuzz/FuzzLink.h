// A library handle whose other end the fuzz harness holds: a socket pair.
//
// At once: the harness writes the whole reply of the "sensor" and then shuts
// down its sending side, so a read that has used up the reply meets the end
// of the stream at once, the way a read meets a pause on the real line: no
// run ever waits on a timer. Paced: a thread sends the reply in pieces with
// pauses between them and then, if there is one, a tail again and again, as
// a sensor that never stops, until the harness is done with the call (or a
// limit far beyond every deadline of the library). What the library writes
// goes into the peer's receive queue and is discarded with the peer. The
// library's end is non-blocking, as openPort() leaves a line.
#ifndef RANGEFINDER_FUZZ_FUZZLINK_H
#define RANGEFINDER_FUZZ_FUZZLINK_H

#include "scip.h"

#include <atomic>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace fuzzing {

// Replies longer than this are cut, so writing them can never block.
constexpr size_t kMaxReplyBytes = 64 * 1024;

// How the paced sensor sends: each piece (its bytes, then a pause in ms) in
// order, then the tail for ever, each time followed by its pause.
struct Pacing {
    std::vector<std::pair<size_t, int>> pieces;
    std::string tail;
    int tailPauseMs = 0;
};

class FuzzLink {
public:
    FuzzLink(const std::string &reply, int version, int state);
    FuzzLink(const std::string &reply, int version, int state, const Pacing &pacing);
    ~FuzzLink();  // stops a paced sender first
    FuzzLink(const FuzzLink &) = delete;
    FuzzLink &operator=(const FuzzLink &) = delete;

    tPort *port() { return &port_; }

    // The paced sender gives up after this long whatever happens.
    static constexpr double kSenderLimitSeconds = 30.0;

private:
    void open(int version, int state);
    void sendPaced(std::string reply, Pacing pacing);

    tPort port_{};
    int peer_ = -1;
    std::atomic<bool> done_{false};
    std::thread sender_;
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

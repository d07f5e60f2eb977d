// The far end of a bare pseudo-terminal, played by the test itself: for
// cases where the exact bytes and their timing matter more than a sensor.
// The pty is the simulator's own kind, opened the same way.
#ifndef RANGEFINDER_TESTS_PTYPEER_H
#define RANGEFINDER_TESTS_PTYPEER_H

#include "Pty.h"

#include <string>

namespace testsupport {

class PtyPeer {
public:
    PtyPeer();  // throws std::runtime_error when no pty can be had
    PtyPeer(const PtyPeer &) = delete;
    PtyPeer &operator=(const PtyPeer &) = delete;

    const std::string &path() const { return pty_.path(); }
    int master() const { return pty_.master(); }  // blocking
    // Sends bytes to the host side.
    void send(const std::string &bytes);
    // What the host wrote, collected until `quietMs` pass without a byte.
    std::string receive(int quietMs = 200);

private:
    sim::Pty pty_;
};

}  // namespace testsupport

#endif

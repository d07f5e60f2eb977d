// The far end of a bare pseudo-terminal, played by the test itself: for
// cases where the exact bytes and their timing matter more than a sensor.
#ifndef RANGEFINDER_TESTS_PTYPEER_H
#define RANGEFINDER_TESTS_PTYPEER_H

#include <string>

namespace testsupport {

class PtyPeer {
public:
    PtyPeer();   // opens a master and keeps a slave fd open, so nothing is lost
    ~PtyPeer();
    PtyPeer(const PtyPeer &) = delete;
    PtyPeer &operator=(const PtyPeer &) = delete;

    const std::string &path() const { return path_; }
    int master() const { return master_; }
    // Sends bytes to the host side.
    void send(const std::string &bytes);
    // What the host wrote, collected until `quietMs` pass without a byte.
    std::string receive(int quietMs = 200);

private:
    int master_ = -1;
    int slave_ = -1;
    std::string path_;
};

}  // namespace testsupport

#endif

// A plain peer behind a pseudo-terminal of the same kind as the simulated
// sensor's: for every command line it reads, it sends recorded replies,
// each in one write as the sensor does, with nothing computed on the way. Against it a
// plain read loop shows what the pty itself costs.
#ifndef RANGEFINDER_BENCH_REPLAY_PEER_H
#define RANGEFINDER_BENCH_REPLAY_PEER_H

#include "Pty.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace bench {

class ReplayPeer {
public:
    explicit ReplayPeer(std::vector<std::string> replies);
    ~ReplayPeer();  // stops the peer's thread
    ReplayPeer(const ReplayPeer &) = delete;
    ReplayPeer &operator=(const ReplayPeer &) = delete;

    const std::string &path() const { return pty_.path(); }
    // CPU time that the peer's thread has used so far.
    double cpuSeconds();

private:
    void serve();
    bool waitFor(short events);
    bool readCommand();
    bool writeReply(const std::string &reply);

    sim::Pty pty_;
    std::vector<std::string> replies_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace bench

#endif

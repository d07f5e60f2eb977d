// A sensor played from a script at the far end of a bare pseudo-terminal:
// each command line the host writes is answered with the reply written for
// it, piece by piece, each after its pause; a piece may be a flood that
// repeats for a while. Written apart from the simulator, so that a test of
// the library's timing and recovery does not lean on it.
#ifndef RANGEFINDER_TESTS_SCRIPTEDPEER_H
#define RANGEFINDER_TESTS_SCRIPTEDPEER_H

#include "PtyPeer.h"

#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

struct Piece {
    int pauseMs;       // silence before it
    std::string text;  // sent whole
    int floodMs = 0;   // more than 0: the text again every 20 ms for this long
};
using Reply = std::vector<Piece>;

// A SCIP2 line as a script writes it: the text, its check character (the
// low six bits of the characters' sum, plus 0x30) and the line feed.
std::string sealed(const std::string &text);

class ScriptedPeer {
public:
    // obeysStop: a "QT" ends a flood and is answered as a sensor would.
    explicit ScriptedPeer(PtyPeer &peer, bool obeysStop = true);
    ~ScriptedPeer();  // stops the script and joins
    ScriptedPeer(const ScriptedPeer &) = delete;
    ScriptedPeer &operator=(const ScriptedPeer &) = delete;

    // The reply to the next command line equal to `cmd`; replies given for
    // the same line serve its arrivals in turn. A line without one is met
    // with silence.
    void on(const std::string &cmd, Reply reply);
    // Every line the host wrote so far, empty lines included.
    std::vector<std::string> received() const;
    bool stopSeen() const;

private:
    void run();
    void takeInput();
    void play(const Reply &reply);

    PtyPeer &peer_;
    const bool obeysStop_;
    mutable std::mutex mutex_;
    std::map<std::string, std::deque<Reply>> replies_;
    std::vector<std::string> received_;
    std::deque<std::string> unanswered_;  // lines not yet met with their reply
    std::string pending_;                 // the start of a line not yet whole
    std::atomic<bool> done_{false};
    std::atomic<bool> stopped_{false};  // a "QT" came during the reply being played
    std::thread thread_;
};

}  // namespace testsupport

#endif

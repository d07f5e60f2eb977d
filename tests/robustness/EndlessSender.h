// The far end of a pty played by a sensor that never finishes: it answers
// the first command with the fitting start of a reply (or starts at once),
// then keeps sending the same unit for ever, paced. A sensor that obeys
// "QT" falls silent once it reads one; noise does not. The test ends it,
// and it ends itself after a hard limit, so that a library that never
// returns is seen failing rather than hanging the suite.
#ifndef RANGEFINDER_TESTS_ENDLESSSENDER_H
#define RANGEFINDER_TESTS_ENDLESSSENDER_H

#include "PtyPeer.h"

#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace robust {

struct EndlessScript {
    // What goes first, made from the first command line; null: no command
    // is waited for, the unit starts at once.
    std::function<std::string(const std::string &cmd)> head;
    std::string unit;     // sent again and again
    size_t bytesPerTick;  // 0: the whole unit each tick
    int tickMs;
    bool obeysStop;  // falls silent after reading "QT\n"
};

class EndlessSender {
public:
    EndlessSender(testsupport::PtyPeer &peer, EndlessScript script);
    ~EndlessSender();  // stops the sending and joins
    EndlessSender(const EndlessSender &) = delete;
    EndlessSender &operator=(const EndlessSender &) = delete;

    bool stopSeen() const { return stopSeen_; }

    // The sender's own limit: far beyond any deadline of the library.
    static constexpr int kHardLimitSeconds = 90;

private:
    void run();

    testsupport::PtyPeer &peer_;
    EndlessScript script_;
    std::atomic<bool> done_{false};
    std::atomic<bool> stopSeen_{false};
    std::thread thread_;
};

}  // namespace robust

#endif

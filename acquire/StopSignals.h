// SIGINT, SIGTERM and SIGHUP noted instead of ending the program, so that a
// run of scans can turn the laser off and write what arrived before it
// exits; and SIGPIPE ignored, so that a reader who leaves shows as a failed
// write rather than killing the program with the laser on.
#ifndef RANGEFINDER_ACQUIRE_STOPSIGNALS_H
#define RANGEFINDER_ACQUIRE_STOPSIGNALS_H

#include <csignal>

namespace cli {

class StopSignals {
public:
    StopSignals();   // installs the handlers
    ~StopSignals();  // restores what was there before
    StopSignals(const StopSignals &) = delete;
    StopSignals &operator=(const StopSignals &) = delete;

    // The first stop signal that came, or 0.
    int caught() const;
    // The same for code that has no StopSignals at hand (a wait on the
    // output): the first stop signal since the last StopSignals was made,
    // also after it is gone; 0 when none came.
    static int asked();
    // The exit status of a program ended by that signal: 128 + its number.
    static int exitStatus(int signal) { return 128 + signal; }

private:
    struct sigaction saved_[4];
};

}  // namespace cli

#endif

#include "StopSignals.h"

namespace cli {

namespace {

const int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
volatile sig_atomic_t caughtSignal = 0;

void note(int signal) {
    if (caughtSignal == 0) caughtSignal = signal;
}

}  // namespace

StopSignals::StopSignals() {
    caughtSignal = 0;
    for (int i = 0; i < 4; ++i) {
        struct sigaction action = {};
        action.sa_handler = kSignals[i] == SIGPIPE ? SIG_IGN : note;
        sigemptyset(&action.sa_mask);
        // No SA_RESTART: a wait on the line returns, and the run looks at
        // the signal at once. A write of the data interrupted so is
        // retried by the program's data stream, which gives way to the stop
        // on its own terms.
        action.sa_flags = 0;
        sigaction(kSignals[i], &action, &saved_[i]);
    }
}

StopSignals::~StopSignals() {
    for (int i = 0; i < 4; ++i) sigaction(kSignals[i], &saved_[i], nullptr);
}

int StopSignals::caught() const { return caughtSignal; }

int StopSignals::asked() { return caughtSignal; }

}  // namespace cli

// What a public call's failure was, for scipLastFailure(): its kind and the
// failure line printed for it (not installed).
#ifndef RANGEFINDER_SCIP_FAILURE_H
#define RANGEFINDER_SCIP_FAILURE_H

#include "scip.h"

namespace scip {

// Opened at the start of every public call that takes a handle or opens
// one (null for none): the outermost scope of a thread forgets the earlier
// call's failure and names the handle that the next ones belong to; scopes
// of calls the library makes to itself change nothing.
class CallScope {
public:
    explicit CallScope(const tPort *port);
    ~CallScope();
    CallScope(const CallScope &) = delete;
    CallScope &operator=(const CallScope &) = delete;
};

// Records the call's failure, unless an earlier one of the same call is
// recorded already: the first failure is the cause, later lines follow
// from it (a drain's, say). `line` is what was printed, "" for a failure
// that prints nothing.
void noteFailure(int kind, const char *line);
// The sensor's status number of the failure just recorded.
void noteFailureStatus(int status);
// The call's outcome, over any failure recorded on the way (connecting:
// every probe failed, so no sensor answered).
void setFailure(int kind);

}  // namespace scip

#endif

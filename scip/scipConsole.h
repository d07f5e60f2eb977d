// The library's console text: progress lines, the sensor's status lines,
// failures and failed system calls, routed as the caller chose with
// scipSetConsole() or scipSetConsoleStreams(); and the record of each
// call's failure, its kind and its line, that scipLastFailure() reads
// (not installed).
#ifndef RANGEFINDER_SCIP_CONSOLE_H
#define RANGEFINDER_SCIP_CONSOLE_H

#include "scip.h"

namespace scip {

// Text that says how an operation goes (standard output by default).
void progress(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Text that says what failed (standard error by default), a failure of
// the call of that kind (SCIP_FAILURE_...) for scipLastFailure().
void failure(int kind, const char *format, ...) __attribute__((format(printf, 2, 3)));
// "prefix: reason of errno", as perror() writes it, as a failure of a kind.
void systemFailure(int kind, const char *prefix);
// Failure text that is no failure of the call (a value that does not
// decode is stored as -1 and the call goes on).
void failureText(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Progress text passed on unformatted (a sensor report's pieces).
void progressText(const char *text);
// Two pieces of progress text passed on unformatted, one after the other:
// the bytes that progress("%s%s", first, second) gives, without a format
// parsed for every command's status line.
void progressText(const char *first, const char *second);

// False when progress text goes nowhere, so a caller can skip building it.
bool progressWanted();

// Holds back this thread's progress text while it lives: exchanges the
// library makes on its own account (reading the sensor's clock before a
// stream) say nothing when they go well; their failures still show.
class ProgressHold {
public:
    ProgressHold();
    ~ProgressHold();
    ProgressHold(const ProgressHold &) = delete;
    ProgressHold &operator=(const ProgressHold &) = delete;
};

// ---- The failure record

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

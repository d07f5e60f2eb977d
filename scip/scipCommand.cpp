/*
 * Sends a command and checks its reply line by line: the echo, then the status, then the end line.
 * exchange() covers the first two and receiveEnd() the last; sendCommandWithoutData() runs both
 * under one deadline, so a slow echo leaves less time for the rest. A line that arrives but does
 * not fit drains the port, so its leftovers are not read as the next reply.
 */
#include "scipCommand.h"
#include "scipConsole.h"
#include "scipDrain.h"
#include "scipWire.h"

#include <cstdio>
#include <cstring>

namespace scip {

void drainPort(tPort *port) { drainLine(port->stream, port); }

void lineMissing(tPort *port, const Deadline &deadline, int kind, const char *message, bool drain) {
    if (deadline.passed()) {
        deadline.report();
        // Overrides the caller's choice: even OnSilence::leave drains once the deadline has
        // passed.
        drain = true;
    } else if (message != nullptr) {
        failure(kind, "%s", message);
    } else {
        noteFailure(kind, "");
    }
    if (drain) drainPort(port);
}

int exchange(tPort *port, const char *cmd, int version, const Deadline &deadline, OnSilence onSilence) {
    // Checked before the write, so a refused version sends no command and needs no drain.
    if (!scipProtCheck(port, version)) {
        failure(SCIP_FAILURE_REFUSED, "INVALID VERSION SCIP COMMAND :\tThe sensor is not work in SCIP%d mode\n", version);
        return -2;
    }
    if (!writeAll(port->stream, cmd, strlen(cmd), deadline)) {
        systemFailure(SCIP_FAILURE_LINE_LOST, "Could not send command ");
        return -1;
    }
    const bool drainOnSilence = onSilence == OnSilence::drain;
    char echo[kLineBufSize];
    if (!readLine(port->stream, echo, deadline)) {
        lineMissing(port, deadline, SCIP_FAILURE_NO_REPLY, "NO ECHO BACK\n", drainOnSilence);
        return -1;
    }
    if (!echoFits(EchoRule::exact, echo, strlen(echo), cmd, strlen(cmd))) {
        failure(SCIP_FAILURE_BAD_ECHO, "INVALID ECHO BACK :\tExp = %s\tRec = %s\n", cmd, echo);
        drainPort(port);
        return -1;
    }
    char status[kLineBufSize];
    if (!readLine(port->stream, status, deadline)) {
        lineMissing(port, deadline, SCIP_FAILURE_LINE_LOST, "NO STATUS\n", drainOnSilence);
        return -1;
    }
    progressText("status = ", status);
    if (isNormalStatus(status)) return 0;

    failure(SCIP_FAILURE_BAD_STATUS, "STATUS CHECK FAILED : %s", status);
    const int number = statusNumber(status, version);
    // Must follow failure(), which records the failure that this number belongs to.
    noteFailureStatus(number);
    drainPort(port);
    return number;
}

int receiveEnd(tPort *port, const Deadline &deadline) {
    char line[kLineBufSize];
    if (!readLine(port->stream, line, deadline)) {
        // With time left, this records the failure but prints and drains nothing.
        lineMissing(port, deadline, SCIP_FAILURE_LINE_LOST, nullptr, false);
        return -1;
    }
    if (isEndLine(line)) return 0;
    failure(SCIP_FAILURE_BAD_REPLY, "This response is not the end code\n");
    drainPort(port);
    return -2;
}

int sendCommandWithoutData(tPort *port, const char *cmd, int version) {
    const Deadline deadline = replyDeadline(port, cmd, commandReply(strlen(cmd)));
    int result = exchange(port, cmd, version, deadline);
    if (result != 0) return result;
    // Folds receiveEnd()'s -2 for a wrong line into -1, since -2 here would read as exchange()'s
    // refused version.
    return receiveEnd(port, deadline) == 0 ? 0 : -1;
}

}  // namespace scip

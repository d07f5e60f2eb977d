#include "scipCommand.h"
#include "scipConsole.h"
#include "scipDrain.h"
#include "scipWire.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace scip {

namespace {

bool isDigit(char c) { return isdigit(static_cast<unsigned char>(c)) != 0; }

// The number a failure status carries: its two status characters when both
// are digits, or in SCIP1 its one digit before the line feed; -2 for any
// other line (and for 0, which is no failure number).
int statusNumber(const char *status, int version) {
    int number = -2;
    if (isDigit(status[0]) && isDigit(status[1]))
        number = (status[0] - '0') * 10 + (status[1] - '0');
    else if (version == 1 && isDigit(status[0]) && status[1] == '\n')
        number = status[0] - '0';
    return number == 0 ? -2 : number;
}

}  // namespace

void drainPort(tPort *port) { drainLine(port->stream, port); }

void lineMissing(tPort *port, const Deadline &deadline, int kind, const char *message, bool drain) {
    if (deadline.passed()) {
        deadline.report();
        drain = true;
    } else if (message != nullptr) {
        failure(kind, "%s", message);
    } else {
        noteFailure(kind, "");
    }
    if (drain) drainPort(port);
}

int exchange(tPort *port, const char *cmd, int version, const Deadline &deadline, OnSilence onSilence) {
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
    if (strcmp(echo, cmd) != 0) {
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
    if (strcmp(status, kScip1NormalStatus) == 0) return 0;
    if (strcmp(status, kScip2NormalStatus) == 0) return 0;

    failure(SCIP_FAILURE_BAD_STATUS, "STATUS CHECK FAILED : %s", status);
    const int number = statusNumber(status, version);
    noteFailureStatus(number);
    drainPort(port);
    return number;
}

int receiveEnd(tPort *port, const Deadline &deadline) {
    char line[kLineBufSize];
    if (!readLine(port->stream, line, deadline)) {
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
    return receiveEnd(port, deadline) == 0 ? 0 : -1;
}

}  // namespace scip

#include "scipConsole.h"

#include <cstring>

namespace {

struct Record {
    const tPort *port = nullptr;
    scipFailure failure = {SCIP_FAILURE_NONE, 0, {0}};
};

// Per thread: a handle serves one thread at a time, and the record is read
// right after the call that failed, on its thread.
thread_local Record record;
thread_local int depth = 0;

// The line as printed, without its line feed, cut to the record's room.
void copyLine(char *to, const char *line) {
    size_t n = strcspn(line, "\n");
    if (n >= sizeof record.failure.line) n = sizeof record.failure.line - 1;
    memcpy(to, line, n);
    to[n] = '\0';
}

}  // namespace

namespace scip {

CallScope::CallScope(const tPort *port) {
    if (depth++ > 0) return;
    record.port = port;
    record.failure = {SCIP_FAILURE_NONE, 0, {0}};
}

CallScope::~CallScope() { --depth; }

void noteFailure(int kind, const char *line) {
    if (record.failure.kind != SCIP_FAILURE_NONE) return;
    record.failure.kind = kind;
    record.failure.status = 0;
    copyLine(record.failure.line, line);
}

void noteFailureStatus(int status) { record.failure.status = status; }

void setFailure(int kind) {
    if (record.failure.kind == kind) return;
    record.failure.kind = kind;
    record.failure.status = 0;
    record.failure.line[0] = '\0';
}

}  // namespace scip

extern "C" {

scipFailure scipLastFailure(const tPort *port) {
    if (record.port != port) return {SCIP_FAILURE_NONE, 0, {0}};
    return record.failure;
}

}  // extern "C"

// Console routing. The setting is one for the process, held under a lock
// and copied for each piece of text, so a change made while other threads
// use the library takes effect from their next piece; text is formatted and
// delivered outside the lock.
#include "scip.h"
#include "scipConsole.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <pthread.h>

namespace {

enum class Route {
    Standard,
    Streams,
    Callback
};

struct Setting {
    Route route = Route::Standard;
    FILE *streams[2] = {nullptr, nullptr};  // by kind; null drops that kind
    scipConsoleFn fn = nullptr;
    void *user = nullptr;
};

// A plain pthread mutex, not std::mutex: the library needs nothing of the
// C++ runtime beyond what a C program linking it statically has.
pthread_mutex_t settingLock = PTHREAD_MUTEX_INITIALIZER;
Setting setting;
std::atomic<bool> progressGoesSomewhere{true};

Setting currentSetting() {
    pthread_mutex_lock(&settingLock);
    Setting copy = setting;
    pthread_mutex_unlock(&settingLock);
    return copy;
}

void install(const Setting &next) {
    pthread_mutex_lock(&settingLock);
    setting = next;
    bool wanted = next.route != Route::Streams || next.streams[SCIP_CONSOLE_PROGRESS] != nullptr;
    progressGoesSomewhere.store(wanted, std::memory_order_relaxed);
    pthread_mutex_unlock(&settingLock);
}

// A callback receives whole lines without their line feed. Text that does
// not end in one (a long report line read in pieces, say) waits, per thread
// and kind, for the rest; the other kind's text, or a full buffer, first
// delivers what waits.
constexpr size_t kPendingSize = 1024;
struct Pending {
    char text[kPendingSize];
    size_t length;
};
thread_local Pending pending[2];

void deliverPending(const Setting &s, int kind) {
    Pending &p = pending[kind];
    if (p.length == 0) return;
    p.text[p.length] = '\0';
    p.length = 0;
    s.fn(kind, p.text, s.user);
}

void appendPending(const Setting &s, int kind, const char *text, size_t length) {
    Pending &p = pending[kind];
    while (length > 0) {
        size_t room = kPendingSize - 1 - p.length;
        if (room == 0) {
            deliverPending(s, kind);
            continue;
        }
        size_t take = length < room ? length : room;
        memcpy(p.text + p.length, text, take);
        p.length += take;
        text += take;
        length -= take;
    }
}

void toCallback(const Setting &s, int kind, const char *text) {
    deliverPending(s, 1 - kind);
    for (;;) {
        const char *lineFeed = strchr(text, '\n');
        if (lineFeed == nullptr) {
            appendPending(s, kind, text, strlen(text));
            return;
        }
        appendPending(s, kind, text, static_cast<size_t>(lineFeed - text));
        Pending &p = pending[kind];
        p.text[p.length] = '\0';
        p.length = 0;
        s.fn(kind, p.text, s.user);
        text = lineFeed + 1;
    }
}

FILE *streamFor(const Setting &s, int kind) {
    if (s.route == Route::Standard) return kind == SCIP_CONSOLE_PROGRESS ? stdout : stderr;
    return s.streams[kind];
}

// Appends text to a line being built in `text` (room for `size` bytes, the
// terminator included), cut where it is full, as vsnprintf would cut it.
size_t appendCut(char *text, size_t size, size_t length, const char *more) {
    while (*more != '\0' && length + 1 < size) text[length++] = *more++;
    text[length] = '\0';
    return length;
}

void emit(int kind, const char *format, va_list args) {
    const Setting s = currentSetting();
    if (s.route != Route::Callback) {
        FILE *out = streamFor(s, kind);
        if (out != nullptr) vfprintf(out, format, args);
        return;
    }
    char text[1024];
    va_list copy;
    va_copy(copy, args);
    int needed = vsnprintf(text, sizeof text, format, copy);
    va_end(copy);
    if (needed < 0) return;
    toCallback(s, kind, text);  // longer text arrives cut at the buffer
}

// Text that needs no formatting: a stream takes it as it is; a callback
// gets the two pieces joined, as "%s%s" would format them.
void emitText(int kind, const char *first, const char *second) {
    const Setting s = currentSetting();
    if (s.route == Route::Callback) {
        char text[1024];
        appendCut(text, sizeof text, appendCut(text, sizeof text, 0, first), second);
        toCallback(s, kind, text);
        return;
    }
    FILE *out = streamFor(s, kind);
    if (out == nullptr) return;
    flockfile(out);
    fputs(first, out);
    fputs(second, out);
    funlockfile(out);
}

}  // namespace

namespace scip {

void progress(const char *format, ...) {
    if (!progressWanted()) return;
    va_list args;
    va_start(args, format);
    emit(SCIP_CONSOLE_PROGRESS, format, args);
    va_end(args);
}

void failure(int kind, const char *format, ...) {
    va_list args;
    va_start(args, format);
    char line[256];
    va_list copy;
    va_copy(copy, args);
    if (vsnprintf(line, sizeof line, format, copy) < 0) line[0] = '\0';
    va_end(copy);
    noteFailure(kind, line);
    emit(SCIP_CONSOLE_FAILURE, format, args);
    va_end(args);
}

void failureText(const char *format, ...) {
    va_list args;
    va_start(args, format);
    emit(SCIP_CONSOLE_FAILURE, format, args);
    va_end(args);
}

void progressText(const char *text) { progressText(text, ""); }

void progressText(const char *first, const char *second) {
    if (progressWanted()) emitText(SCIP_CONSOLE_PROGRESS, first, second);
}

void systemFailure(int kind, const char *prefix) {
    const int saved = errno;
    char reason[256];
    const char *why = strerror_r(saved, reason, sizeof reason);
    const Setting s = currentSetting();
    if (s.route == Route::Standard) {
        char line[320];
        snprintf(line, sizeof line, "%s: %s", prefix, why);
        noteFailure(kind, line);
        errno = saved;
        perror(prefix);
        return;
    }
    failure(kind, "%s: %s\n", prefix, why);
    errno = saved;
}

namespace {
thread_local int progressHolds = 0;
}  // namespace

ProgressHold::ProgressHold() { ++progressHolds; }
ProgressHold::~ProgressHold() { --progressHolds; }

bool progressWanted() { return progressHolds == 0 && progressGoesSomewhere.load(std::memory_order_relaxed); }

}  // namespace scip

extern "C" {

void scipSetConsole(scipConsoleFn fn, void *user) {
    Setting next;
    if (fn != nullptr) {
        next.route = Route::Callback;
        next.fn = fn;
        next.user = user;
    }
    install(next);
}

void scipSetConsoleStreams(FILE *progressStream, FILE *failureStream) {
    Setting next;
    next.route = Route::Streams;
    next.streams[SCIP_CONSOLE_PROGRESS] = progressStream;
    next.streams[SCIP_CONSOLE_FAILURE] = failureStream;
    install(next);
}

}  // extern "C"

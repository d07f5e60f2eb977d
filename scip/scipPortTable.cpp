// The handles that openPort() made, and what the library knows of their
// lines: how to reach each one, and its bit rate, read from its settings
// once per speed change instead of once per command.
#include "scipIo.h"

#include <atomic>
#include <pthread.h>
#include <unistd.h>

namespace scip {

namespace {

// A process drives a few sensors; past this many open at once, further
// handles are simply not listed and work as a caller's own handle does:
// non-blocking reads, their rate asked at every call.
constexpr int kListedPorts = 64;

// Everything the library keeps of a handle is kept here, never in the
// handle's memory: the table looks at handles by address only, so an entry
// whose handle was released behind the library's back (fclose() and free()
// instead of closePort()) can mislead it about that one address, never make
// it touch freed memory. The stream is kept too, since a caller may replace
// port->stream, and then the handle's line is no longer the listed one.
struct Listed {
    FILE *stream;
    const tPort *port;
    LineAccess access;
    // The line's bit rate as last read from its settings, and the count of
    // speed changes it was read at; 0 before the first.
    int bitsPerSecond;
    unsigned readAtChange;
};

// A plain pthread mutex, not std::mutex: the library needs nothing of the
// C++ runtime for it. Held only for a look through a few entries.
pthread_mutex_t tableLock = PTHREAD_MUTEX_INITIALIZER;
Listed listed[kListedPorts];
int listedCount = 0;

// Counts the library's changes of any line's speed. A handle's remembered
// rate stands while the count it was read at is the current one; a change
// on one line makes every handle read its own settings once more, which
// costs little and needs no list of which line changed.
std::atomic<unsigned> speedChanges{1};

// Counts the changes of the table. Each thread remembers its last answer
// for a listed stream (a thread drives its handles one call after
// another), and the answer stands while the table is as it was: most
// lookups then take no lock at all.
std::atomic<unsigned> tableChanges{1};

struct AccessMemo {
    const FILE *stream = nullptr;
    unsigned atChange = 0;
    LineAccess access{-1, -1, false};
};
thread_local AccessMemo accessMemo;

struct RateMemo {
    const tPort *port = nullptr;
    const FILE *stream = nullptr;
    unsigned atChange = 0, atSpeedChange = 0;
    int bitsPerSecond = 0;
};
thread_local RateMemo rateMemo;

class TableLock {
public:
    TableLock() { pthread_mutex_lock(&tableLock); }
    ~TableLock() { pthread_mutex_unlock(&tableLock); }
    TableLock(const TableLock &) = delete;
    TableLock &operator=(const TableLock &) = delete;
};

Listed *findStream(const FILE *stream) {
    for (int i = 0; i < listedCount; ++i)
        if (listed[i].stream == stream) return &listed[i];
    return nullptr;
}

Listed *findPort(const tPort *port) {
    for (int i = 0; i < listedCount; ++i)
        if (listed[i].port == port) return &listed[i];
    return nullptr;
}

// Removes an entry, closing the writer that the library opened for it.
void dropEntry(Listed *entry, bool closeWriter) {
    if (closeWriter && entry->access.readsBlock) close(entry->access.writeFd);
    *entry = listed[--listedCount];
}

}  // namespace

bool listPort(tPort *port, LineAccess access) {
    TableLock lock;
    tableChanges.fetch_add(1, std::memory_order_release);
    // An entry for the same stream or handle address belongs to a handle
    // released without closePort(): its address is in use again.
    while (Listed *stale = findStream(port->stream)) dropEntry(stale, true);
    while (Listed *stale = findPort(port)) dropEntry(stale, true);
    if (listedCount == kListedPorts) return false;
    listed[listedCount++] = {port->stream, port, access, 0, 0};
    return true;
}

LineAccess unlistPort(tPort *port) {
    TableLock lock;
    tableChanges.fetch_add(1, std::memory_order_release);
    Listed *entry = findPort(port);
    if (entry == nullptr) return {-1, -1, false};
    const LineAccess access = entry->access;
    dropEntry(entry, false);
    return access;
}

LineAccess lineAccess(FILE *stream) {
    const unsigned now = tableChanges.load(std::memory_order_acquire);
    if (accessMemo.stream == stream && accessMemo.atChange == now) return accessMemo.access;
    TableLock lock;
    const Listed *entry = findStream(stream);
    // A caller's own stream is not remembered: it may be closed and its
    // address taken by another without the table knowing.
    if (entry == nullptr) {
        const int fd = fileno(stream);
        return {fd, fd, false};
    }
    accessMemo = {stream, tableChanges.load(std::memory_order_relaxed), entry->access};
    return entry->access;
}

void lineSpeedChanged() { speedChanges.fetch_add(1, std::memory_order_relaxed); }

int portBitsPerSecond(tPort *port) {
    const unsigned now = speedChanges.load(std::memory_order_relaxed);
    const unsigned table = tableChanges.load(std::memory_order_acquire);
    if (rateMemo.port == port && rateMemo.stream == port->stream && rateMemo.atChange == table &&
        rateMemo.atSpeedChange == now)
        return rateMemo.bitsPerSecond;
    {
        TableLock lock;
        Listed *entry = findPort(port);
        if (entry != nullptr && entry->stream == port->stream) {
            // Asked under the lock: once per speed change of a listed line.
            if (entry->bitsPerSecond == 0 || entry->readAtChange != now) {
                entry->bitsPerSecond = lineBitsPerSecond(port->stream);
                entry->readAtChange = now;
            }
            rateMemo = {port, port->stream, tableChanges.load(std::memory_order_relaxed), now, entry->bitsPerSecond};
            return entry->bitsPerSecond;
        }
    }
    return lineBitsPerSecond(port->stream);
}

}  // namespace scip

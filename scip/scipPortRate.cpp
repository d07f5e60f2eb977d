// The bit rate of a handle's line, read from its settings once per speed
// change instead of once per command.
#include "scipPort.h"

#include <atomic>
#include <cstdint>

namespace scip {

namespace {

// Counts the library's changes of any line's speed. A handle's remembered
// rate stands while the count it was read at is the current one; a change
// on one line makes every handle read its own settings once more, which
// costs little and needs no table of lines.
std::atomic<unsigned> speedChanges{1};

// The handle's allocation when openPort() made it: then, and only then,
// its stream reads into the buffer right behind the handle. Only the
// stream is looked at, never memory past a caller's own tPort.
PortWithBuffer *libraryPort(tPort *port) {
#ifdef __GLIBC__
    const FILE *stream = port->stream;
    const uintptr_t ownBuffer = reinterpret_cast<uintptr_t>(port) + offsetof(PortWithBuffer, streamBuffer);
    if (stream != nullptr && reinterpret_cast<uintptr_t>(stream->_IO_buf_base) == ownBuffer)
        return reinterpret_cast<PortWithBuffer *>(port);
#else
    (void)port;
#endif
    return nullptr;
}

}  // namespace

void lineSpeedChanged() { speedChanges.fetch_add(1, std::memory_order_relaxed); }

int portBitsPerSecond(tPort *port) {
    PortWithBuffer *own = libraryPort(port);
    if (own == nullptr) return lineBitsPerSecond(port->stream);
    const unsigned now = speedChanges.load(std::memory_order_relaxed);
    if (own->bitsPerSecond == 0 || own->readAtChange != now) {
        own->bitsPerSecond = lineBitsPerSecond(port->stream);
        own->readAtChange = now;
    }
    return own->bitsPerSecond;
}

double portTransferSeconds(tPort *port, size_t bytes) { return transferSeconds(portBitsPerSecond(port), bytes); }

}  // namespace scip

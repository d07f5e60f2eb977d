// The bit rate and protocol that last worked on a device, kept between runs
// so that the next connection tries them first.
//
// One small file per device under $XDG_CACHE_HOME/rangefinder/ (or
// $HOME/.cache/rangefinder/), named after the device path as given. It is
// only a hint: a file that is missing, unreadable or garbled counts as no
// hint, as does anything there but a regular file (a FIFO, a device, a
// symbolic link), which is never opened for reading in a way that could
// wait; a folder that cannot be written is left alone without a word.
#ifndef RANGEFINDER_ACQUIRE_CONNECTCACHE_H
#define RANGEFINDER_ACQUIRE_CONNECTCACHE_H

#include <string>

namespace cli {

struct ConnectHint {
    int bitrate = 0;  // bits per second, 0 unknown
    int version = 0;  // 1 or 2, 0 unknown
    bool operator==(const ConnectHint &other) const { return bitrate == other.bitrate && version == other.version; }
};

// The cache file of a device; empty when neither variable names a folder.
std::string cacheFileFor(const std::string &device);

// What the cache holds for the device; zeros when it holds nothing usable.
ConnectHint cachedHint(const std::string &device);

// Keeps the hint for the device (through a temporary file renamed into
// place, so a reader never sees half a file); does nothing when it is
// already there or the folder cannot be written.
void rememberHint(const std::string &device, const ConnectHint &hint);

}  // namespace cli

#endif

// A System V key that no other test on this machine holds at the same time.
//
// ftok() keeps only the low 16 bits of a file's inode, and a file system
// hands out inodes in patterns (new directories spread over block groups at
// fixed strides), so two tests running at once can easily make the same key
// from two different files. A claim makes the key file, takes an flock on a
// lock file named after the key, and makes a fresh file (a new inode, so a
// new key) until it gets a key nobody holds. The kernel drops the lock when
// the process ends, however it ends, so nothing stale blocks a later run.
#ifndef RANGEFINDER_TESTS_SHM_KEYCLAIM_H
#define RANGEFINDER_TESTS_SHM_KEYCLAIM_H

#include <sys/types.h>

#include <functional>
#include <string>

namespace shmtest {

class KeyClaim {
public:
    // Calls makeFile(path) to create the key file at `path`, as often as it
    // takes. Removes any segment an earlier, crashed run left under the key.
    KeyClaim(const std::string &path, int projectId, const std::function<void(const std::string &)> &makeFile);
    ~KeyClaim();
    KeyClaim(const KeyClaim &) = delete;
    KeyClaim &operator=(const KeyClaim &) = delete;

    key_t key() const { return key_; }

private:
    key_t key_ = -1;
    int lockFd_ = -1;
};

}  // namespace shmtest

#endif

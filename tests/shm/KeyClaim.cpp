#include "KeyClaim.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <stdexcept>
#include <sys/file.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <unistd.h>

namespace shmtest {

namespace {
constexpr int kAttempts = 64;
constexpr char kLockDir[] = "/tmp/rf-shm-key-locks";
}  // namespace

KeyClaim::KeyClaim(const std::string &path, int projectId,
                   const std::function<void(const std::string &)> &makeFile) {
    // Shared by every user's test runs, like /tmp itself: keys are too.
    if (mkdir(kLockDir, 0777) == 0)
        chmod(kLockDir, 01777);
    else if (errno != EEXIST)
        throw std::runtime_error("cannot make the key lock folder");
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        makeFile(path);
        key_t key = ftok(path.c_str(), projectId);
        if (key == -1) throw std::runtime_error("ftok on the key file failed");
        char lockPath[64];
        snprintf(lockPath, sizeof lockPath, "%s/%08x", kLockDir, static_cast<unsigned>(key));
        // Read-only is enough for flock, and opens another user's lock too.
        int fd = open(lockPath, O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) throw std::runtime_error("cannot open a key lock");
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
            key_ = key;
            lockFd_ = fd;
            int id = shmget(key_, 0, 0);
            if (id >= 0) shmctl(id, IPC_RMID, nullptr);
            return;
        }
        close(fd);
        // Another test holds this key: keep the file, so its inode stays
        // taken and the next one gets another.
        std::string aside = path + ".taken" + std::to_string(attempt);
        if (rename(path.c_str(), aside.c_str()) != 0) throw std::runtime_error("cannot move a key file aside");
    }
    throw std::runtime_error("no free System V key after many attempts");
}

KeyClaim::~KeyClaim() {
    if (lockFd_ >= 0) close(lockFd_);
}

}  // namespace shmtest

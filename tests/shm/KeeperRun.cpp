/*
 * Runs a keeper as a child process in a scratch directory and watches its shared memory from the
 * test process. The constructor fixes the key from the program copy, and the later look-ups go
 * through that key, even after the copy is removed. Starting puts the process in keeper_, which
 * waitExit needs and killKeeper and the output readers also use. Addresses given to track stay
 * mapped until the destructor.
 */
#include "KeeperRun.h"

#include "ConsoleCapture.h"
#include "shm.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace shmtest {

// A copy has an inode of its own, so each run gets a key of its own, which
// the claim makes sure no other test holds at the same time.
KeeperRun::KeeperRun(const KeeperKind &kind)
    : kind_(kind),
      programCopy_((fs::path(workDir_.path()) / kind_.name).string()),
      keyClaim_(programCopy_, kProjectId, [&kind](const std::string &path) { fs::copy_file(kind.program, path); }),
      key_(keyClaim_.key()) {
    // Done before a keeper can start: waitPublished compares word 0 with the identifier, and a
    // cleared word would match identifier 0.
    makeLaterSegmentIdsNonZero();
}

KeeperRun::~KeeperRun() {
    // Killed first, since a keeper still starting could create its segment after the look-up
    // below. IPC_RMID frees the memory only once nothing is attached.
    killKeeper();
    for (void *addr : attached_) shmdt(addr);
    // Size 0 without IPC_CREAT finds a segment of whatever size and creates none; the result is
    // negative when the keeper has already removed it.
    int id = shmget(key_, 0, 0);
    if (id >= 0) shmctl(id, IPC_RMID, nullptr);
}

void KeeperRun::start() { spawn(programCopy_); }

void KeeperRun::startWithoutKeyFile() {
    fs::remove(programCopy_);
    spawn(kind_.program);
}

// The keeper finds its key file in the directory it starts in.
testsupport::ChildOptions KeeperRun::inWorkDir() const {
    testsupport::ChildOptions options;
    options.workDir = workDir_.path();
    return options;
}

void KeeperRun::spawn(const std::string &program) {
    keeper_ = std::make_unique<testsupport::ChildProcess>(std::vector<std::string>{program}, inWorkDir());
}

testsupport::Finished KeeperRun::runRival(std::chrono::milliseconds bound) {
    return testsupport::runToEnd({programCopy_}, bound, inWorkDir());
}

void KeeperRun::killKeeper() {
    // keeper_ stays set after the kill, so its output can still be read and start() can replace
    // it.
    if (keeper_ == nullptr || !keeper_->signal(SIGKILL)) return;
    keeper_->finish(30s);
}

int KeeperRun::waitPublished() {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
        int id = shmget(key_, 0, 0);
        if (id >= 0) {
            void *addr = shmat(id, nullptr, SHM_RDONLY);
            if (addr != reinterpret_cast<void *>(-1)) {
                // Identifier 7 counts as published only once word 0 reads 7. A failed look-up or
                // attach just means another try 10 ms later.
                const bool published = static_cast<volatile int32_t *>(addr)[0] == id;
                shmdt(addr);
                if (published) return id;
            }
        }
        std::this_thread::sleep_for(10ms);
    }
    ADD_FAILURE() << kind_.name << " published no identifier; stdout: " << keeperOut() << " stderr: " << keeperErr();
    return -1;
}

volatile int32_t *KeeperRun::attachClient() {
    // Neither a valid identifier nor the -1 of a failure, so the comparison with the result shows
    // that shm_access stored one.
    int id = -2;
    int32_t *addr = nullptr;
    testsupport::ConsoleCapture console;
    int result = shm_access(key_, kind_.size, &id, &addr);
    console.finish();
    EXPECT_GE(result, 0);
    EXPECT_EQ(result, id);
    EXPECT_EQ(console.out(), "");
    EXPECT_EQ(console.err(), "");
    if (result < 0 || addr == nullptr) throw std::runtime_error("client could not attach");
    track(addr);
    return addr;
}

int KeeperRun::createOldSegment(int size, int32_t fill) {
    // IPC_EXCL makes this fail if the key already has a segment, rather than reuse it.
    int id = shmget(key_, static_cast<size_t>(size), IPC_CREAT | IPC_EXCL | 0666);
    if (id < 0) throw std::runtime_error("could not create the old segment");
    void *addr = shmat(id, nullptr, 0);
    if (addr == reinterpret_cast<void *>(-1)) throw std::runtime_error("could not attach the old segment");
    track(addr);
    auto *words = static_cast<int32_t *>(addr);
    for (int i = 0; i < size / 4; ++i) words[i] = fill;
    return id;
}

std::optional<testsupport::ExitStatus> KeeperRun::waitExit(std::chrono::milliseconds bound) {
    if (keeper_ == nullptr) throw std::logic_error("no keeper was started");
    return keeper_->waitFor(bound);
}

bool KeeperRun::stillRunningAfter(std::chrono::milliseconds span) { return !waitExit(span).has_value(); }

std::string KeeperRun::keeperOut() { return keeper_ ? keeper_->out() : ""; }
std::string KeeperRun::keeperErr() { return keeper_ ? keeper_->err() : ""; }

void makeLaterSegmentIdsNonZero() {
    int id = shmget(IPC_PRIVATE, 1, IPC_CREAT | 0600);
    if (id < 0) throw std::runtime_error("could not create a private segment");
    shmctl(id, IPC_RMID, nullptr);
}

}  // namespace shmtest

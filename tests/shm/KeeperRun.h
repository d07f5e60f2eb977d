// One segment keeper run as a real process for a test: its own directory
// holding a copy of the program (so the key is the test's own), the key made
// from that copy, and clean-up of the process, the segment under the key and
// the directories however the test ends.
#ifndef RANGEFINDER_TESTS_SHM_KEEPERRUN_H
#define RANGEFINDER_TESTS_SHM_KEEPERRUN_H

#include "ChildProcess.h"
#include "KeyClaim.h"
#include "TempDir.h"

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace shmtest {

struct KeeperKind {
    const char *name;     // program name, also the key path
    const char *program;  // the built program
    int size;             // segment size in bytes
};

// Names the keeper in test output instead of dumping its bytes.
inline void PrintTo(const KeeperKind &kind, std::ostream *os) { *os << kind.name; }

using testsupport::TempDir;

class KeeperRun {
public:
    static constexpr int kProjectId = 114;

    explicit KeeperRun(const KeeperKind &kind);
    ~KeeperRun();  // kills the keeper, detaches, removes the segment
    KeeperRun(const KeeperRun &) = delete;
    KeeperRun &operator=(const KeeperRun &) = delete;

    key_t key() const { return key_; }
    const KeeperKind &kind() const { return kind_; }

    // Starts the program copy in its directory.
    void start();
    // Starts the built program in a directory that holds no program file.
    void startWithoutKeyFile();

    // Starts a second keeper from the same program copy, so on the same key,
    // while this one may run; waits (bounded) for it to end.
    testsupport::Finished runRival(std::chrono::milliseconds bound = std::chrono::seconds(30));
    // Ends the keeper with SIGKILL, as a crash would, and reaps it.
    void killKeeper();

    // Waits until the keeper has published the segment's identifier in word
    // 0 and returns the identifier; -1 (with a test failure) past the bound.
    int waitPublished();

    // Attaches like a client, through shm_access, expecting success and no
    // console text; the attachment is released when the run ends.
    volatile int32_t *attachClient();

    // Creates a segment under the key as an earlier keeper would have left
    // it, with every word set to `fill`.
    int createOldSegment(int size, int32_t fill);

    // Waits (bounded) for the keeper to end; how it ended, or nothing.
    std::optional<testsupport::ExitStatus> waitExit(std::chrono::milliseconds bound = std::chrono::seconds(30));
    // True when the keeper is still running after `span`.
    bool stillRunningAfter(std::chrono::milliseconds span = std::chrono::milliseconds(1500));

    // What the keeper wrote so far.
    std::string keeperOut();
    std::string keeperErr();

private:
    void spawn(const std::string &program);
    testsupport::ChildOptions inWorkDir() const;
    void track(void *addr) { attached_.push_back(addr); }

    KeeperKind kind_;
    TempDir workDir_;
    std::string programCopy_;
    KeyClaim keyClaim_;
    key_t key_ = -1;
    std::unique_ptr<testsupport::ChildProcess> keeper_;
    std::vector<void *> attached_;
};

// Segment identifiers start at 0 in a fresh IPC namespace; allocating and
// removing one segment first makes every later identifier non-zero, so that
// "word 0 holds the identifier" can tell a published word from a cleared one.
void makeLaterSegmentIdsNonZero();

}  // namespace shmtest

#endif

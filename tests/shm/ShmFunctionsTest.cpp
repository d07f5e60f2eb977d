// The segment functions called in the test process itself.
#include "ChildProcess.h"
#include "ConsoleCapture.h"
#include "KeeperRun.h"
#include "shm.h"

#include <gtest/gtest.h>

#include <sys/ipc.h>
#include <sys/resource.h>
#include <sys/shm.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace shmtest {
namespace {

// A key of the test's own, from a file in a fresh directory; removes the
// segment under the key and the attachments it was given at the end.
class SegmentFunctionsTest : public testing::Test {
protected:
    // Members are built in declaration order: dir_, then claim_, then key_. The directory has to
    // exist before the claim creates the key file in it, and key_ reads the finished claim, so
    // moving these members would break the set-up.
    SegmentFunctionsTest()
        : claim_(dir_.path() + "/keyfile", KeeperRun::kProjectId,
                 [](const std::string &path) { std::ofstream(path).put('k'); }),
          key_(claim_.key()) {}
    // This body runs before claim_ is destroyed, so the key's lock is still held while the segment
    // is removed. Detaching comes first because a segment marked for removal lives on until its
    // last attachment is gone.
    ~SegmentFunctionsTest() override {
        for (void *addr : attached_) shmdt(addr);
        // Size 0 without IPC_CREAT only looks up the key. A test that made no segment, or already
        // erased it, gets -1 here and nothing is removed.
        int id = shmget(key_, 0, 0);
        if (id >= 0) shmctl(id, IPC_RMID, nullptr);
    }

    // `size` is in bytes and the fill works in whole words, so 16 gives four words. IPC_EXCL makes
    // an existing segment under the key an error instead of reusing it. The returned pointer is
    // valid until the fixture detaches it.
    int32_t *createSegment(int size, int32_t fill) {
        int id = shmget(key_, static_cast<size_t>(size), IPC_CREAT | IPC_EXCL | 0666);
        if (id < 0) throw std::runtime_error("shmget failed");
        void *addr = shmat(id, nullptr, 0);
        // shmat reports failure as the address -1, not as a null pointer.
        if (addr == reinterpret_cast<void *>(-1)) throw std::runtime_error("shmat failed");
        attached_.push_back(addr);
        auto *words = static_cast<int32_t *>(addr);
        for (int i = 0; i < size / 4; ++i) words[i] = fill;
        return words;
    }
    // Hands over an address that a function under test attached, so the destructor detaches it.
    // Pass each attachment once, and only after checking that the call succeeded.
    void keep(int32_t *addr) { attached_.push_back(addr); }

    // Runs `body` in a child process; how it ended and what it wrote to
    // its standard error stream.
    std::pair<testsupport::ExitStatus, std::string> inChild(const std::function<int()> &body) {
        testsupport::ChildOptions options;
        options.out = testsupport::Sink::inherit;
        testsupport::ChildProcess child(body, options);
        const testsupport::ExitStatus status = child.finish(std::chrono::seconds(30));
        return {status, child.err()};
    }

private:
    TempDir dir_;
    KeyClaim claim_;

protected:
    key_t key_ = -1;

private:
    std::vector<void *> attached_;
};

TEST_F(SegmentFunctionsTest, InitializeTakesOverSegmentAndClearsOnlyItsSize) {
    // `old` and `addr` end up as two attachments of one segment, so what the function clears shows
    // through `old`. Asking for 8 of the 16 bytes must zero words 0 and 1 and leave words 2 and 3
    // at -1.
    int32_t *old = createSegment(16, -1);
    int id = -2;
    int32_t *addr = nullptr;
    testsupport::ConsoleCapture console;
    const int result = shm_initialize(key_, 8, &id, &addr);
    console.finish();
    ASSERT_GE(result, 0);
    keep(addr);
    EXPECT_EQ(id, result);
    EXPECT_EQ(console.out(), "");
    EXPECT_EQ(old[0], 0);
    EXPECT_EQ(old[1], 0);
    EXPECT_EQ(old[2], -1);
    EXPECT_EQ(old[3], -1);

    // shm_segsz is the size given at creation. A segment recreated for this request would show 8.
    struct shmid_ds info;
    ASSERT_EQ(shmctl(id, IPC_STAT, &info), 0);
    EXPECT_EQ(info.shm_segsz, 16u);  // no new segment
}

TEST_F(SegmentFunctionsTest, InitializeRefusesSegmentSmallerThanAsked) {
    // The system refuses a request larger than the existing segment, here 12 bytes against 4. The
    // sentinel address shows that the caller's pointer is left alone.
    createSegment(4, 7);
    int id = 0;
    int32_t sentinel = 0;
    int32_t *addr = &sentinel;
    testsupport::ConsoleCapture console;
    EXPECT_EQ(shm_initialize(key_, 12, &id, &addr), -1);
    console.finish();
    EXPECT_LT(id, 0);
    EXPECT_EQ(addr, &sentinel);
    EXPECT_EQ(console.out(), "[shm_initialize]: Can't Access to the Shared Memory !! \n");
    EXPECT_EQ(console.err(), "");
}

TEST_F(SegmentFunctionsTest, AccessFindsNoSegmentWithoutKeeper) {
    // The claim removed any leftover segment under the key and this test creates none, so the
    // lookup has nothing to find.
    int id = 0;
    int32_t sentinel = 0;
    int32_t *addr = &sentinel;
    testsupport::ConsoleCapture console;
    EXPECT_EQ(shm_access(key_, 12, &id, &addr), -1);
    console.finish();
    EXPECT_LT(id, 0);
    EXPECT_EQ(addr, &sentinel);
    EXPECT_EQ(console.out(), "Can't Access to the Shared Memory !! \n");
}

TEST_F(SegmentFunctionsTest, AccessAttachesForWritingWithoutClearing) {
    // The 41 in word 2 must survive the attach. The write to word 1 then has to appear through the
    // owner's own attachment, which proves the memory is both shared and writable.
    int32_t *owner = createSegment(12, 41);
    int id = -2;
    int32_t *addr = nullptr;
    ASSERT_GE(shm_access(key_, 12, &id, &addr), 0);
    keep(addr);
    EXPECT_EQ(addr[2], 41);
    addr[1] = SHM_QUIT_VALUE;
    EXPECT_EQ(owner[1], SHM_QUIT_VALUE);
}

TEST_F(SegmentFunctionsTest, EraseRemovesTheSegmentNamedInWordZero) {
    int id = -2;
    int32_t *addr = nullptr;
    ASSERT_GE(shm_initialize(key_, 12, &id, &addr), 0);
    keep(addr);
    // erase_shm gets only an address, so the id must be stored in word 0 first.
    addr[0] = id;
    EXPECT_EQ(erase_shm(addr), 0);
    // The key stops finding the segment at once, although `addr` stays attached until the fixture
    // ends.
    EXPECT_EQ(shmget(key_, 0, 0), -1);

    int32_t unknown[3] = {-1, 0, 0};  // removal fails; the result stays 0
    EXPECT_EQ(erase_shm(unknown), 0);
}

// With no address space left for the attachment, both functions report the
// failed attach and give -1 without touching the caller's address.
TEST_F(SegmentFunctionsTest, FailedAttachGivesMinusOneAndNoAddress) {
    int32_t *old = createSegment(12, 9);
    using Function = int (*)(key_t, int, int *, int32_t **);
    for (Function function : {&shm_initialize, &shm_access}) {
        auto [status, err] = inChild([&] {
            // The limit is set in the child, so the test process keeps its own. Memory already
            // mapped stays usable, but a new attachment no longer fits. Code 125 keeps a failed
            // set-up apart from the result bits below.
            struct rlimit none = {0, 0};
            if (setrlimit(RLIMIT_AS, &none) != 0) return 125;
            int id = 0;
            int32_t sentinel = 0;
            int32_t *addr = &sentinel;
            const int result = function(key_, 12, &id, &addr);
            // Each failed check sets its own bit: 1 for the result, 2 for a changed address, 4 for
            // a negative id. Exit code 5 would mean a wrong result and a negative id. The id is
            // expected to be valid because only the attach fails.
            return (result == -1 ? 0 : 1) | (addr == &sentinel ? 0 : 2) | (id >= 0 ? 0 : 4);
        });
        EXPECT_EQ(status.code, 0) << status;
        // Searching back from position 0 can only match at the start, so this tests for a prefix.
        EXPECT_EQ(err.rfind("shmat(): ", 0), 0u) << err;
    }
    EXPECT_EQ(old[0], 9);  // nothing cleared through the failed attachment
}

}  // namespace
}  // namespace shmtest

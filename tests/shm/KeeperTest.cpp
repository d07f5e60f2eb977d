// The two keepers as real processes, through one table of cases.
#include "ConsoleCapture.h"
#include "KeeperRun.h"
#include "shm.h"

#include <gtest/gtest.h>

#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <tuple>

namespace shmtest {
namespace {

// 12 and 16 bytes are 3 and 4 words: word 0 for the identifier, word 1 for the quit value, the
// rest for data. Tests that touch word 2 therefore fit both keepers.
const KeeperKind kKeepers[] = {
    {"segkeep", SEGKEEP_PROGRAM, 12},
    {"segkeep_interface", SEGKEEP_INTERFACE_PROGRAM, 16},
};

std::string keeperName(const testing::TestParamInfo<KeeperKind> &info) { return info.param.name; }

// Compared with the whole captured output, so the blank before the line end counts too.
const char kAccessFailure[] = "Can't Access to the Shared Memory !! \n";
const char kInitializeFailure[] = "[shm_initialize]: Can't Access to the Shared Memory !! \n";

// A macro rather than a function, because a failed ASSERT_TRUE returns only from the function it
// stands in; here that ends the test itself. The do/while makes it one statement.
#define EXPECT_EXIT_STATUS(run, expected)                                        \
    do {                                                                         \
        auto status = (run).waitExit();                                          \
        ASSERT_TRUE(status.has_value()) << (run).kind().name << " did not end"; \
        EXPECT_EQ(status->code, (expected)) << *status;                          \
    } while (0)

// A client's look-up that must fail: the message, -1, and no address.
void expectAccessRefused(key_t key, int size) {
    // 0 would pass for a valid identifier, so a negative value afterwards shows that the call
    // wrote it. The address of sentinel does the opposite job: it must come back unchanged.
    int id = 0;
    int32_t sentinel = 0;
    int32_t *addr = &sentinel;
    testsupport::ConsoleCapture console;
    int result = shm_access(key, size, &id, &addr);
    console.finish();
    EXPECT_EQ(result, -1);
    EXPECT_LT(id, 0);
    EXPECT_EQ(addr, &sentinel);
    EXPECT_EQ(console.out(), kAccessFailure);
    EXPECT_EQ(console.err(), "");
}

class KeeperTest : public testing::TestWithParam<KeeperKind> {};

TEST_P(KeeperTest, PublishesItsSegmentForAnyLocalUser) {
    KeeperRun run(GetParam());
    run.start();
    const int id = run.waitPublished();
    ASSERT_GE(id, 0);

    volatile int32_t *words = run.attachClient();
    EXPECT_EQ(words[0], id);
    // Checks words 1 and 2 of the 12-byte segment, and 1 to 3 of the 16-byte one.
    for (int i = 1; i < GetParam().size / 4; ++i) EXPECT_EQ(words[i], 0) << "word " << i;

    struct shmid_ds info;
    ASSERT_EQ(shmctl(id, IPC_STAT, &info), 0);
    EXPECT_EQ(info.shm_segsz, static_cast<size_t>(GetParam().size));
    // The mask keeps the permission bits and drops the status flags that the system stores in the
    // same field.
    EXPECT_EQ(info.shm_perm.mode & 0777, 0666u);
    EXPECT_TRUE(run.stillRunningAfter());
    EXPECT_EQ(run.keeperOut(), "");
    EXPECT_EQ(run.keeperErr(), "");
}

TEST_P(KeeperTest, QuitValueEndsKeeperAndRemovesSegment) {
    KeeperRun run(GetParam());
    run.start();
    ASSERT_GE(run.waitPublished(), 0);
    volatile int32_t *words = run.attachClient();

    words[1] = SHM_QUIT_VALUE;
    EXPECT_EXIT_STATUS(run, 0);
    EXPECT_EQ(run.keeperOut(), "");
    EXPECT_EQ(run.keeperErr(), "");
    // The test still has the segment attached, but a removed segment can no longer be found by its
    // key. The exit is awaited first, so the look-up cannot run ahead of the removal.
    expectAccessRefused(run.key(), GetParam().size);
}

TEST_P(KeeperTest, ClientAskingForMoreThanTheSegmentIsRefused) {
    KeeperRun run(GetParam());
    run.start();
    ASSERT_GE(run.waitPublished(), 0);
    // One byte too many: 13 asked of a 12-byte segment, 17 of a 16-byte one. shmget refuses a size
    // above that of the existing segment.
    expectAccessRefused(run.key(), GetParam().size + 1);
    // A zero span asks only whether the keeper is alive now; the refused client must not have
    // ended it.
    EXPECT_TRUE(run.stillRunningAfter(std::chrono::milliseconds(0)));
}

TEST_P(KeeperTest, StaleQuitValueInOldSegmentDoesNotStopNewKeeper) {
    KeeperRun run(GetParam());
    // The fill puts the quit value in word 1 as well, so a keeper that polled before clearing the
    // segment would end at once.
    const int oldId = run.createOldSegment(GetParam().size, SHM_QUIT_VALUE);
    run.start();
    ASSERT_EQ(run.waitPublished(), oldId);  // taken over, not created anew

    volatile int32_t *words = run.attachClient();
    for (int i = 1; i < GetParam().size / 4; ++i) EXPECT_EQ(words[i], 0) << "word " << i;
    EXPECT_TRUE(run.stillRunningAfter());

    words[1] = SHM_QUIT_VALUE;
    EXPECT_EXIT_STATUS(run, 0);
}

TEST_P(KeeperTest, SegmentTooSmallUnderKeyEndsKeeperWithoutTouchingIt) {
    KeeperRun run(GetParam());
    // A single word, short of the 12 or 16 bytes that the keepers need.
    const int oldId = run.createOldSegment(4, 0x5a5a5a5a);
    run.start();
    EXPECT_EXIT_STATUS(run, 1);
    EXPECT_EQ(run.keeperOut(), kInitializeFailure);
    EXPECT_EQ(run.keeperErr(), "");

    struct shmid_ds info;
    // The old identifier still answers with the old size, so the segment was neither removed nor
    // replaced; the word read below shows that it was not written either.
    ASSERT_EQ(shmctl(oldId, IPC_STAT, &info), 0);
    EXPECT_EQ(info.shm_segsz, 4u);
    int id = 0;
    int32_t *addr = nullptr;
    ASSERT_EQ(shm_access(run.key(), 4, &id, &addr), oldId);
    EXPECT_EQ(addr[0], 0x5a5a5a5a);
    // Detached by hand, because this attachment did not go through the run and its destructor does
    // not know of it.
    shmdt(addr);
}

TEST_P(KeeperTest, MissingKeyFileEndsWithFtokError) {
    KeeperRun run(GetParam());
    run.startWithoutKeyFile();
    EXPECT_EXIT_STATUS(run, 1);
    // ftok fails with ENOENT when its path does not exist. The text comes from strerror, so the
    // check follows the C library's wording.
    EXPECT_EQ(run.keeperErr(), std::string("ftok(): ") + std::strerror(ENOENT) + "\n");
    EXPECT_EQ(run.keeperOut(), "");
}

TEST_P(KeeperTest, ClientEraseRemovesSegmentWhileKeeperPollsOn) {
    KeeperRun run(GetParam());
    run.start();
    ASSERT_GE(run.waitPublished(), 0);
    volatile int32_t *words = run.attachClient();

    // Removal takes away the key at once but the memory only after the last detach, which is why
    // words is still used below.
    EXPECT_EQ(erase_shm(const_cast<int32_t *>(words)), 0);
    expectAccessRefused(run.key(), GetParam().size);
    EXPECT_TRUE(run.stillRunningAfter());

    // Both still hold the removed segment attached: the quit word still works.
    words[1] = SHM_QUIT_VALUE;
    EXPECT_EXIT_STATUS(run, 0);
}

// A private segment of the test's own, removed at the end.
class PrivateSegment {
public:
    // 8 bytes hold the two words that are filled here. The segment outlives the detach and stays
    // until the destructor removes it.
    explicit PrivateSegment(int32_t fill) : id_(shmget(IPC_PRIVATE, 8, IPC_CREAT | 0600)) {
        if (id_ < 0) throw std::runtime_error("could not create a private segment");
        auto *words = static_cast<int32_t *>(shmat(id_, nullptr, 0));
        if (words == reinterpret_cast<int32_t *>(-1)) throw std::runtime_error("could not attach it");
        words[0] = words[1] = fill;
        shmdt(words);
    }
    ~PrivateSegment() { shmctl(id_, IPC_RMID, nullptr); }
    PrivateSegment(const PrivateSegment &) = delete;
    PrivateSegment &operator=(const PrivateSegment &) = delete;

    int id() const { return id_; }
    // True while the segment exists and still holds `fill` in both words.
    bool intact(int32_t fill) const {
        // Attaching fails once the segment is gone, so false stands for removed as well as for
        // altered.
        auto *words = static_cast<int32_t *>(shmat(id_, nullptr, SHM_RDONLY));
        if (words == reinterpret_cast<int32_t *>(-1)) return false;
        const bool same = words[0] == fill && words[1] == fill;
        shmdt(words);
        return same;
    }

private:
    int id_;
};

// Word 0 is writable by any local user: a keeper that trusted it would
// remove whatever segment it names, and leave its own behind.
TEST_P(KeeperTest, RemovesOnlyItsOwnSegmentWhateverWordZeroSays) {
    // Declared before the run and so destroyed after it: the run's own clean-up happens while this
    // segment still exists.
    PrivateSegment victim(0x0badf00d);
    KeeperRun run(GetParam());
    run.start();
    ASSERT_GE(run.waitPublished(), 0);
    volatile int32_t *words = run.attachClient();

    // A real identifier of another segment, which this process could remove, so a keeper that went
    // by word 0 would succeed in doing harm and be noticed.
    words[0] = victim.id();
    words[1] = SHM_QUIT_VALUE;
    EXPECT_EXIT_STATUS(run, 0);
    EXPECT_TRUE(victim.intact(0x0badf00d)) << "the keeper removed a segment it did not create";
    expectAccessRefused(run.key(), GetParam().size);
}

TEST_P(KeeperTest, SecondKeeperOnTheSameKeyRefusesAndTouchesNothing) {
    KeeperRun run(GetParam());
    run.start();
    const int id = run.waitPublished();
    ASSERT_GE(id, 0);
    volatile int32_t *words = run.attachClient();
    // Word 2 is the last one of the smaller segment. A rival that cleared the segment as a
    // takeover does would turn the 1234 into 0.
    words[2] = 1234;

    testsupport::Finished rival = run.runRival();
    // Checked before the exit code, which says nothing about a refusal if the rival had to be
    // stopped at the time limit.
    ASSERT_FALSE(rival.status.overran) << "the second keeper did not end by itself";
    EXPECT_EQ(rival.status.code, 1) << rival.status;
    EXPECT_EQ(rival.err, std::string(GetParam().name) +
                             ": another keeper already keeps the segment of this key; not starting\n");
    EXPECT_EQ(rival.out, "");
    EXPECT_EQ(words[0], id);
    EXPECT_EQ(words[1], 0);
    EXPECT_EQ(words[2], 1234) << "the clients' data were cleared";

    EXPECT_TRUE(run.stillRunningAfter(std::chrono::milliseconds(0)));
    words[1] = SHM_QUIT_VALUE;
    EXPECT_EXIT_STATUS(run, 0);
    expectAccessRefused(run.key(), GetParam().size);
}

// A killed keeper holds nothing any more, even while a client still has its
// segment attached: the next keeper takes the segment over and clears it.
TEST_P(KeeperTest, SegmentOfAKilledKeeperIsTakenOver) {
    KeeperRun run(GetParam());
    run.start();
    const int id = run.waitPublished();
    ASSERT_GE(id, 0);
    volatile int32_t *words = run.attachClient();
    // The segment stays behind, as SIGKILL leaves the keeper no chance to remove it, and words
    // remains a valid view of it.
    run.killKeeper();
    // Without this, waitPublished would match the dead keeper's identifier and return before the
    // new keeper had done anything. The next two words are leftovers that the new keeper has to
    // clear.
    words[0] = 0;
    words[1] = SHM_QUIT_VALUE;
    words[2] = 77;

    run.start();
    // The same identifier shows that the segment was reused, so words still looks at the memory
    // the new keeper polls.
    ASSERT_EQ(run.waitPublished(), id);
    for (int i = 1; i < GetParam().size / 4; ++i) EXPECT_EQ(words[i], 0) << "word " << i;
    EXPECT_TRUE(run.stillRunningAfter());
    EXPECT_EQ(run.keeperErr(), "");

    words[1] = SHM_QUIT_VALUE;
    EXPECT_EXIT_STATUS(run, 0);
}

INSTANTIATE_TEST_SUITE_P(Keepers, KeeperTest, testing::ValuesIn(kKeepers), keeperName);

// Only exactly 255 ends a keeper; the word is read afresh at every check, so
// a later 255 still ends it.
class KeeperQuitWordTest : public testing::TestWithParam<std::tuple<KeeperKind, int32_t>> {};

TEST_P(KeeperQuitWordTest, OtherValueLeavesKeeperPolling) {
    const auto &[kind, value] = GetParam();
    KeeperRun run(kind);
    run.start();
    ASSERT_GE(run.waitPublished(), 0);
    volatile int32_t *words = run.attachClient();

    words[1] = value;
    EXPECT_TRUE(run.stillRunningAfter());
    // The keeper must leave a value it does not act on as the client wrote it.
    EXPECT_EQ(words[1], value);

    words[1] = SHM_QUIT_VALUE;
    EXPECT_EXIT_STATUS(run, 0);
}

std::string quitWordName(const testing::TestParamInfo<std::tuple<KeeperKind, int32_t>> &info) {
    const int32_t value = std::get<1>(info.param);
    // Test names may hold only letters, digits and underscores, so -1 cannot appear as it is:
    // segkeep with -1 becomes segkeep_minus1.
    return std::string(std::get<0>(info.param).name) + "_" +
           (value < 0 ? "minus" + std::to_string(-value) : std::to_string(value));
}

// Two keepers by three values give six runs. 254 and 256 are the neighbours of 255, and -1 has 255
// as its lowest byte, so a check of that byte alone would end the keeper and fail the test.
INSTANTIATE_TEST_SUITE_P(Keepers, KeeperQuitWordTest,
                         testing::Combine(testing::ValuesIn(kKeepers), testing::Values(254, 256, -1)),
                         quitWordName);

}  // namespace
}  // namespace shmtest

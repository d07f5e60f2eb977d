#include "KeeperRun.h"

#include "ConsoleCapture.h"
#include "shm.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace shmtest {

namespace {

std::string readFile(const std::string &path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The wait status of `pid` once it has ended, or nothing past `bound`.
std::optional<int> waitBounded(pid_t pid, std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
        int status = 0;
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) return status;
        if (done < 0) throw std::runtime_error("waitpid failed");
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(10ms);
    }
}

}  // namespace

TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "rf-shm-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

// A copy has an inode of its own, so each run gets a key of its own, which
// the claim makes sure no other test holds at the same time.
KeeperRun::KeeperRun(const KeeperKind &kind)
    : kind_(kind),
      programCopy_((fs::path(workDir_.path()) / kind_.name).string()),
      keyClaim_(programCopy_, kProjectId,
                [&kind](const std::string &path) { fs::copy_file(kind.program, path); }),
      key_(keyClaim_.key()) {
    makeLaterSegmentIdsNonZero();
}

KeeperRun::~KeeperRun() {
    killKeeper();
    for (void *addr : attached_) shmdt(addr);
    int id = shmget(key_, 0, 0);
    if (id >= 0) shmctl(id, IPC_RMID, nullptr);
}

void KeeperRun::start() { spawn(programCopy_, workDir_.path()); }

void KeeperRun::startWithoutKeyFile() {
    fs::remove(programCopy_);
    spawn(kind_.program, workDir_.path());
}

void KeeperRun::spawn(const std::string &program, const std::string &workDir) {
    pid_ = spawnLogged(program, workDir, logDir_.path() + "/");
}

pid_t KeeperRun::spawnLogged(const std::string &program, const std::string &workDir,
                             const std::string &logPrefix) {
    const std::string out = logPrefix + "stdout";
    const std::string err = logPrefix + "stderr";
    fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        int outFd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int errFd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (outFd < 0 || errFd < 0 || dup2(outFd, 1) < 0 || dup2(errFd, 2) < 0 ||
            chdir(workDir.c_str()) != 0)
            _exit(126);
        execl(program.c_str(), kind_.name, static_cast<char *>(nullptr));
        _exit(127);
    }
    return pid;
}

RivalEnd KeeperRun::runRival(std::chrono::milliseconds bound) {
    const std::string logPrefix = logDir_.path() + "/rival-";
    pid_t pid = spawnLogged(programCopy_, workDir_.path(), logPrefix);
    RivalEnd end;
    end.status = waitBounded(pid, bound);
    if (!end.status) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    end.out = readFile(logPrefix + "stdout");
    end.err = readFile(logPrefix + "stderr");
    return end;
}

void KeeperRun::killKeeper() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

int KeeperRun::waitPublished() {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < deadline) {
        int id = shmget(key_, 0, 0);
        if (id >= 0) {
            void *addr = shmat(id, nullptr, SHM_RDONLY);
            if (addr != reinterpret_cast<void *>(-1)) {
                const bool published = static_cast<volatile int32_t *>(addr)[0] == id;
                shmdt(addr);
                if (published) return id;
            }
        }
        std::this_thread::sleep_for(10ms);
    }
    ADD_FAILURE() << kind_.name << " published no identifier; stdout: " << keeperOut()
                  << " stderr: " << keeperErr();
    return -1;
}

volatile int32_t *KeeperRun::attachClient() {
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
    int id = shmget(key_, static_cast<size_t>(size), IPC_CREAT | IPC_EXCL | 0666);
    if (id < 0) throw std::runtime_error("could not create the old segment");
    void *addr = shmat(id, nullptr, 0);
    if (addr == reinterpret_cast<void *>(-1)) throw std::runtime_error("could not attach the old segment");
    track(addr);
    auto *words = static_cast<int32_t *>(addr);
    for (int i = 0; i < size / 4; ++i) words[i] = fill;
    return id;
}

std::optional<int> KeeperRun::waitExit(std::chrono::milliseconds bound) {
    std::optional<int> status = waitBounded(pid_, bound);
    if (status) pid_ = -1;
    return status;
}

bool KeeperRun::stillRunningAfter(std::chrono::milliseconds span) {
    return !waitExit(span).has_value();
}

std::string KeeperRun::keeperOut() const { return readFile(logDir_.path() + "/stdout"); }
std::string KeeperRun::keeperErr() const { return readFile(logDir_.path() + "/stderr"); }

void makeLaterSegmentIdsNonZero() {
    int id = shmget(IPC_PRIVATE, 1, IPC_CREAT | 0600);
    if (id < 0) throw std::runtime_error("could not create a private segment");
    shmctl(id, IPC_RMID, nullptr);
}

}  // namespace shmtest

/*
 * Exercises the test-network helper NetLab against real kernel namespaces: it builds small labs of
 * numbered hosts, changes delay, cuts and loss on their links, and judges the result by pings
 * between hosts. A negative round trip stands for no reply, so checks of the form "at least 0"
 * mean reachable and "below 0" mean blocked. Later tests look at what a lab leaves in /run/netns
 * and /run/netlab, and drive the command-line program directly for sweeping and for refused
 * arguments. Each test first skips itself where labs are unavailable.
 */
#include <ChildProcess.h>
#include <NetLab.h>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <regex>

namespace {

using testsupport::ChildProcess;
using testsupport::NetLab;
using testsupport::runToEnd;

const std::chrono::seconds kWait(30);
// The share of a delay's round trip that a round trip at least takes.
constexpr double kEarly = 0.9;

// This has to be a macro: GTEST_SKIP returns from the function it stands in, so inside a helper
// function it would leave only the helper and the test would run on.
#define SKIP_WITHOUT_LABS()                                            \
    do {                                                               \
        const std::string why = NetLab::unavailable();                 \
        if (!why.empty()) GTEST_SKIP() << "no test networks: " << why; \
    } while (0)

// Any failure of stat reads as absent, not only a missing path.
bool exists(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Replies to `count` pings sent quickly from a to b.
int replies(const NetLab &lab, int a, int b, int count) {
    // With -q ping prints just its summary, from which the count is taken. The exit status is not
    // looked at, since lost replies are expected here; -1 means that no summary was found. 200
    // pings 5 ms apart take about a second, well inside kWait.
    const auto done = runToEnd(lab.on(a, {"ping", "-n", "-q", "-c", std::to_string(count), "-i", "0.005", "-W", "1",
                                          lab.address(b)}),
                               kWait);
    std::smatch m;
    const std::regex received("([0-9]+) received");
    return std::regex_search(done.out, m, received) ? std::stoi(m[1]) : -1;
}

TEST(NetLab, HostsReachEachOtherAndEachDelayAddsToTheRoundTripsOverItsLink) {
    SKIP_WITHOUT_LABS();
    NetLab lab(3, {{2, "15"}});
    EXPECT_GE(lab.roundTripMs(1, 3, 3), 0) << "no reply between two hosts without delay";
    // A delay holds each direction, so a round trip takes about twice it
    // (wirefilter's timer lets a packet go up to a few tenths of a
    // millisecond early, hence the tenth off).
    EXPECT_GE(lab.roundTripMs(1, 2, 3), kEarly * 30);
    lab.delay(3, "25+5");
    // The path crosses both delayed links, each in both directions. "25+5" is counted at its low
    // end, 25 - 5 = 20, so the floor is 0.9 * (30 + 40) = 63 ms.
    EXPECT_GE(lab.roundTripMs(2, 3, 3), kEarly * (2 * 15 + 2 * 20));
    lab.delay(2, "0");
    EXPECT_GE(lab.roundTripMs(1, 2, 3), 0) << "a link whose delay went to 0 carries nothing";
    EXPECT_GE(lab.roundTripMs(2, 3, 3), kEarly * 2 * 20);
}

TEST(NetLab, ACutDropsTheLinksTrafficOrOnlyThatWithThePeersNamedUntilItHeals) {
    SKIP_WITHOUT_LABS();
    NetLab lab(3);
    lab.cut(2);
    EXPECT_LT(lab.roundTripMs(1, 2, 1), 0);
    EXPECT_LT(lab.roundTripMs(3, 2, 1), 0);
    EXPECT_GE(lab.roundTripMs(1, 3, 2), 0) << "a cut of host 2 stopped traffic between 1 and 3";
    // A delay moves the host's port on the bridge; the cut moves with it.
    lab.delay(2, "5");
    EXPECT_LT(lab.roundTripMs(1, 2, 1), 0) << "the cut did not follow the delayed link";
    lab.heal(2);
    // The 5 ms delay set during the cut must still hold after healing: 2 * 5 = 10 ms, so at least
    // 9 ms.
    EXPECT_GE(lab.roundTripMs(1, 2, 2), kEarly * 10);

    lab.cut(1, {2});
    EXPECT_LT(lab.roundTripMs(1, 2, 1), 0);
    EXPECT_LT(lab.roundTripMs(2, 1, 1), 0);
    EXPECT_GE(lab.roundTripMs(1, 3, 2), 0) << "a cut between hosts 1 and 2 stopped traffic between 1 and 3";
    lab.heal(1);
    EXPECT_GE(lab.roundTripMs(2, 1, 2), 0);
}

TEST(NetLab, LossDropsItsShareOfEachDirection) {
    SKIP_WITHOUT_LABS();
    NetLab lab(2);
    lab.loss(1, 100);
    EXPECT_LT(lab.roundTripMs(1, 2, 1), 0);
    // Half of each direction: a quarter of the round trips come back (50
    // expected of 200; the bounds are far out in the tails).
    lab.loss(1, 50);
    const int back = replies(lab, 1, 2, 200);
    EXPECT_GE(back, 15);
    EXPECT_LE(back, 100);
    lab.loss(1, 0);
    // With loss back at 0 the count must be exact, as one missing reply would mean that some loss
    // remained.
    EXPECT_EQ(replies(lab, 1, 2, 20), 20);
}

TEST(NetLab, LabsOfOneAddressPlanStayApart) {
    SKIP_WITHOUT_LABS();
    NetLab one(2), other(2);
    one.cut(2);
    EXPECT_GE(other.roundTripMs(1, 2, 2), 0) << "a cut in one lab reached another";
    EXPECT_LT(one.roundTripMs(1, 2, 1), 0);
}

std::string firstWord(const std::string &path) {
    std::ifstream in(path);
    std::string word;
    in >> word;
    return word;
}

TEST(NetLab, TheLabsEndEndsEveryProcessInItAndLeavesNothing) {
    SKIP_WITHOUT_LABS();
    // Held by pointer so that the lab can be ended in mid-test while its name and process ids are
    // still at hand.
    auto lab = std::make_unique<NetLab>(2, std::map<int, std::string>{{1, "5"}});
    const std::string name = lab->name();
    const std::string state = "/run/netlab/" + name;
    // Both ids are read while the lab is up, because its state directory goes with it. An
    // unreadable file gives an empty word, on which stoi throws and the test fails.
    const pid_t wire = std::stoi(firstWord(state + "/wf1.pgid"));
    const pid_t vde = std::stoi(firstWord(state + "/vde1.pid"));
    ChildProcess sleeper(lab->on(2, {"sleep", "1000"}));
    ASSERT_TRUE(exists("/run/netns/" + name + "-h2"));

    lab.reset();
    const auto ended = sleeper.waitFor(kWait);
    ASSERT_TRUE(ended.has_value()) << "a process in a host outlived its lab";
    // A nonzero signal shows that the sleeper was killed and did not run out its 1000 seconds.
    EXPECT_NE(ended->signal, 0);
    for (const char *ns : {"-sw", "-h1", "-h2"}) EXPECT_FALSE(exists("/run/netns/" + name + ns)) << ns;
    EXPECT_FALSE(exists(state));
    // Signal 0 delivers nothing and only asks whether the target exists; the negative id asks for
    // the whole process group.
    EXPECT_NE(kill(-wire, 0), 0) << "the delay's wirefilter outlived its lab";
    EXPECT_NE(kill(vde, 0), 0) << "the delay's vde_switch outlived its lab";
}

TEST(NetLab, ALabWhoseOwnerEndedGoesAtTheNextSweepAndALiveOnesStays) {
    SKIP_WITHOUT_LABS();
    NetLab mine(1);
    // The process id keeps the names of test runs going on at the same time apart.
    const std::string name = "rfsweep" + std::to_string(getpid());
    {
        ChildProcess owner({"/bin/sleep", "1000"});
        const auto up = runToEnd({NetLab::program(), "up", name, "2", "--delay", "1=5", "--owner",
                                  std::to_string(owner.pid())},
                                 kWait);
        ASSERT_EQ(up.status.code, 0) << up.err;
        ASSERT_TRUE(exists("/run/netns/" + name + "-h2"));
    }  // the owner ends here
    const auto sweep = runToEnd({NetLab::program(), "sweep"}, kWait);
    EXPECT_EQ(sweep.status.code, 0) << sweep.err;
    EXPECT_FALSE(exists("/run/netns/" + name + "-sw"));
    EXPECT_FALSE(exists("/run/netns/" + name + "-h2"));
    EXPECT_FALSE(exists("/run/netlab/" + name));
    EXPECT_TRUE(exists("/run/netns/" + mine.name() + "-h1")) << "the sweep took a lab whose owner runs";
}

TEST(NetLab, RefusesWhatItCannotMake) {
    SKIP_WITHOUT_LABS();
    NetLab lab(2);
    struct Case {
        std::vector<std::string> args;
    } cases[] = {
        {{"up", lab.name(), "2"}},                // exists already
        {{"up", "bad-name", "2"}},                // '-' is the namespaces' separator
        {{"up", "rfzero" + std::to_string(getpid()), "0"}},
        {{"delay", lab.name(), "3", "10"}},       // no host 3
        {{"delay", lab.name(), "1", "ten"}},
        {{"loss", lab.name(), "1", "101"}},
        {{"cut", "nolab" + std::to_string(getpid()), "1"}},
    };
    // Each refusal must exit with 1 and carry the program's own message prefix, which tells it
    // from a crash or a failure to start.
    for (const Case &c : cases) {
        std::vector<std::string> argv{NetLab::program()};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const auto done = runToEnd(argv, kWait);
        std::string line;
        for (const auto &a : c.args) line += a + " ";
        EXPECT_EQ(done.status.code, 1) << line << done.err;
        EXPECT_NE(done.err.find("netlab: "), std::string::npos) << line;
    }
    EXPECT_GE(lab.roundTripMs(1, 2, 2), 0) << "a refused step damaged the lab";
}

}  // namespace

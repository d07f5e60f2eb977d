// Scans through the naming and event services between the rangefinder
// program's publish and subscribe commands, each a process of its own.
#include "ScanChannel.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <thread>

namespace servicetest {

namespace {

using std::chrono::seconds;

// The subscribers write one JSON line a scan, and only line breaks are counted, so a scan still
// being written does not count yet.
size_t scansIn(const ToolRun &run) { return linesIn(run.out); }

// The publisher's simulated sensor measures every 100 ms; scans of ten
// values keep the subscribers' output small.
const std::vector<std::string> kTenSteps = {"--first", "380", "--last", "389"};
const std::vector<std::string> kGroupsOfEight = {"--group", "8"};

// Works on a copy of its first argument. What is added goes behind, which keeps a subscriber's
// NAME ahead of its options.
std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string> &more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// Polls the output until at least that many scans are complete; more may be there by the time it
// returns. Running out of time gives false, not a failure, so the callers wrap it in an assertion.
bool hasScans(const ToolRun &run, size_t count, seconds limit = seconds(60)) {
    return eventually([&] { return scansIn(run) >= count; }, limit);
}

// Stops the publisher and returns its closing figures.
PublisherReport stopPublisher(ToolRun &run) {
    // The process has to end before its log is read, since the figures come at its close. EXPECT
    // rather than ASSERT, because GoogleTest's fatal assertions return without a value and so
    // compile only in void functions.
    EXPECT_EQ(run.stop(), 0) << readFile(run.err);
    PublisherReport report = publisherReport(run.err);
    EXPECT_TRUE(report.found) << readFile(run.err);
    return report;
}

// The sequence numbers of the scans, in the order they came.
std::vector<long> indices(const std::vector<ReceivedScan> &scans) {
    std::vector<long> all;
    for (const ReceivedScan &scan : scans) all.push_back(scan.index);
    return all;
}

// Both ends belong to the result: run(0, 2) is 0, 1, 2. With `to` below `from` it is empty, as in
// run(0, -1).
std::vector<long> run(long from, long to) {
    std::vector<long> all;
    for (long i = from; i <= to; ++i) all.push_back(i);
    return all;
}

// What a Laserdata brings back: the distances, and 0 for an error code.
std::vector<int> throughLaserdata(std::vector<int> ranges) {
    // The cut lies between 19, which turns to 0, and 20, which stays.
    for (int &range : ranges)
        if (range < 20) range = 0;
    return ranges;
}

class EventTypes : public ScanChannelTest, public ::testing::WithParamInterface<const char *> {};

TEST_P(EventTypes, TwoSubscribersReceiveEveryScanThePublisherSent) {
    const std::string type = GetParam();
    // A Laserdata shows its steps by its values' angles, as a Scan brings its own.
    ToolRun a = subscribe("a", {"front"});
    ToolRun b = subscribe("b", {"front"});
    // The publisher starts last: subscribe() waits for the subscriber to say it is connected, so
    // both are listening when scan 0 goes out. The check against run(0, report.sent - 1) depends
    // on it.
    ToolRun publisher = publish("publisher", with({"--name", "front", "--type", type}, kGroupsOfEight));
    ASSERT_TRUE(hasScans(a, 10)) << readFile(publisher.err);
    const PublisherReport report = stopPublisher(publisher);
    ASSERT_GT(report.sent, 0);
    EXPECT_EQ(report.dropped, 0);
    EXPECT_EQ(report.offered, report.sent);
    // Sent does not mean received yet: the last scans may still be on their way through the
    // channel when the publisher ends, so both outputs are waited for before the subscribers are
    // stopped.
    EXPECT_TRUE(hasScans(a, report.sent) && hasScans(b, report.sent));
    a.stop();
    b.stop();

    // One list serves every scan of both subscribers, since the simulated scene does not change
    // from scan to scan.
    const std::vector<int> expected = type == "scan" ? simulatedScan(2, 44, 725, 8)
                                                     : throughLaserdata(simulatedScan(2, 44, 725, 8));
    for (const ToolRun *subscriber : {&a, &b}) {
        const std::vector<ReceivedScan> scans = receivedScans(subscriber->out);
        ASSERT_EQ(static_cast<long>(scans.size()), report.sent) << subscriber->out;
        EXPECT_EQ(indices(scans), run(0, report.sent - 1));  // a Laserdata is numbered as it comes
        for (const ReceivedScan &scan : scans) {
            ASSERT_EQ(scan.ranges, expected) << "scan " << scan.index << " of " << subscriber->out;
            // A Scan event brings its protocol; for a Laserdata the subscriber reports 0.
            EXPECT_EQ(scan.protocol, type == "scan" ? 2 : 0);
            EXPECT_EQ(scan.first, 44);
            EXPECT_EQ(scan.group, 8);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Services, EventTypes, ::testing::Values("scan", "laserdata"));

using PublishSubscribe = ScanChannelTest;

// A subscriber's steps come from the events: --first, --last and --group
// are refused where they cannot apply (a Scan brings its steps) or where a
// Laserdata's angles show other steps, never used to relabel the values.
TEST_F(PublishSubscribe, StepsComeFromTheEventsAndOptionsThatContradictThemAreRefused) {
    const std::vector<std::string> published = {"--first", "300", "--last", "340", "--group", "2"};
    struct Case {
        const char *type;
        std::vector<std::string> subscriberOptions;
        const char *refusal;  // null: the scans are written
    } cases[] = {
        {"laserdata", {}, nullptr},
        {"laserdata", {"--first", "300", "--group", "2"}, nullptr},
        {"laserdata", {"--first", "384"}, "lie at steps from 300 in groups of 2 by their angles, not from 384"},
        {"scan", {}, nullptr},
        {"scan", {"--first", "300"}, "which bring their own steps"},
    };
    int k = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.type) + (c.subscriberOptions.empty() ? "" : " " + c.subscriberOptions[0]));
        // Each case has a channel name of its own, steps0 to steps4, so the scans of one case do
        // not reach the subscriber of the next. The name keeps their log files apart too.
        const std::string name = "steps" + std::to_string(k++);
        // With --count 3 the subscriber ends by itself after three scans. The cases to be refused
        // connect as well, because the contradiction shows only once events arrive; that is why
        // the publisher is started before the exit status is awaited.
        ToolRun subscriber = subscribe("sub-" + name, with({name, "--count", "3", "--format", "json"}, c.subscriberOptions));
        ToolRun publisher = publish("pub-" + name, with({"--name", name, "--type", c.type}, published));
        const int status = subscriber.program->finish(seconds(60)).code;
        publisher.stop();
        if (c.refusal != nullptr) {
            EXPECT_EQ(status, 2) << readFile(subscriber.err);
            EXPECT_NE(readFile(subscriber.err).find(c.refusal), std::string::npos) << readFile(subscriber.err);
            EXPECT_EQ(linesIn(subscriber.out), 0u) << "no scan written under steps it was not measured at";
            continue;
        }
        ASSERT_EQ(status, 0) << readFile(subscriber.err);
        const std::vector<ReceivedScan> scans = receivedScans(subscriber.out);
        ASSERT_EQ(scans.size(), 3u) << readFile(subscriber.out);
        std::vector<int> expected = simulatedScan(2, 300, 340, 2);
        if (std::string(c.type) == "laserdata") expected = throughLaserdata(expected);
        for (const ReceivedScan &scan : scans) {
            EXPECT_EQ(scan.first, 300);
            EXPECT_EQ(scan.group, 2);
            // A Laserdata's slots beyond the scan's values read 0.
            ASSERT_GE(scan.ranges.size(), expected.size());
            // Only the leading values are compared. The size check before this keeps begin() +
            // expected.size() within the vector.
            EXPECT_EQ(std::vector<int>(scan.ranges.begin(), scan.ranges.begin() + expected.size()), expected);
        }
    }
}

TEST_F(PublishSubscribe, ASubscriberStartedLateGetsTheScansFromThenOn) {
    ToolRun early = subscribe("early", {"front"});
    ToolRun publisher = publish("publisher", with({"--name", "front"}, kTenSteps));
    ASSERT_TRUE(hasScans(early, 20)) << readFile(publisher.err);
    // Taken before the late subscriber is started: with 20 lines written, scans 0 to 19 were out
    // already, so its first scan can be number 20 at the earliest.
    const size_t beforeLate = scansIn(early);
    ToolRun late = subscribe("late", {"front"});
    ASSERT_TRUE(hasScans(late, 10));
    const PublisherReport report = stopPublisher(publisher);
    EXPECT_TRUE(hasScans(early, report.sent) && hasScans(late, 10));
    early.stop();
    late.stop();

    const std::vector<long> got = indices(receivedScans(late.out));
    ASSERT_FALSE(got.empty());
    EXPECT_GE(got.front(), static_cast<long>(beforeLate)) << "the late subscriber got scans sent before it started";
    // From its first scan on, the late subscriber may miss nothing: starting at 23 with 40 sent,
    // it must show 23 to 39 without a gap.
    EXPECT_EQ(got, run(got.front(), report.sent - 1));
}

TEST_F(PublishSubscribe, ThePublisherRecoversFromARestartOfTheChannelAndTheGapIsCounted) {
    ToolRun subscriber = subscribe("subscriber", {"front"});
    ToolRun publisher = publish("publisher", with({"--name", "front"}, kTenSteps));
    ASSERT_TRUE(hasScans(subscriber, 10)) << readFile(publisher.err);
    events.kill();
    // Waiting for this message makes sure the publisher has noticed the loss before the service
    // comes back; a restart too early could leave nothing dropped to count.
    ASSERT_TRUE(publisher.said("lost channel 'front'")) << readFile(publisher.err);
    // Scans go on being taken while the channel is away.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_TRUE(events.start()) << readFile(dir.file("events/err.log"));
    ASSERT_TRUE(publisher.said("channel 'front' is back")) << readFile(publisher.err);
    // The count is taken anew here, so that ten further lines show delivery after the restart and
    // not before it.
    const size_t afterRestart = scansIn(subscriber);
    ASSERT_TRUE(hasScans(subscriber, afterRestart + 10)) << readFile(subscriber.err);
    const PublisherReport report = stopPublisher(publisher);
    // Scans are numbered as they are offered, dropped ones included: with 60 offered and 7 dropped
    // the last is still 59, so report.sent would be the wrong figure here. The earlier waits make
    // sure the list is not empty, which back() needs.
    ASSERT_TRUE(eventually([&] { return indices(receivedScans(subscriber.out)).back() == report.offered - 1; }))
        << "the last scans sent did not arrive";
    subscriber.stop();

    EXPECT_EQ(countIn(publisher.err, "lost channel 'front'"), 1) << "said more than once";
    EXPECT_GE(report.reconnections, 1);
    EXPECT_GE(report.dropped, 1);
    EXPECT_EQ(report.sent + report.dropped, report.offered);
    const std::vector<long> got = indices(receivedScans(subscriber.out));
    long missing = 0;
    for (size_t i = 1; i < got.size(); ++i) {
        ASSERT_GT(got[i], got[i - 1]) << "out of order or twice";
        // Numbers 7 and then 12 leave out 8 to 11, and 12 - 7 - 1 adds those four.
        missing += got[i] - got[i - 1] - 1;
    }
    // At least, not exactly: scans the publisher counted as sent may still have been lost with the
    // killed service, which widens the gap beyond its own drops.
    EXPECT_GE(missing, report.dropped) << "the subscriber's gap is smaller than what the publisher dropped";
}

TEST_F(PublishSubscribe, BothServicesGoneAndBackThePublisherAndSubscriberCarryOn) {
    ToolRun subscriber = subscribe("subscriber", {"front"});
    ToolRun publisher = publish("publisher", with({"--name", "front"}, kTenSteps));
    ASSERT_TRUE(hasScans(subscriber, 10)) << readFile(publisher.err);
    events.kill();
    naming.kill();
    ASSERT_TRUE(publisher.said("lost channel 'front'")) << readFile(publisher.err);
    // It keeps trying against a naming service that is not there.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // Naming comes back before the event service, the order in which LabChannel sets the two up as
    // well.
    ASSERT_TRUE(naming.start()) << readFile(dir.file("naming/err.log"));
    ASSERT_TRUE(events.start()) << readFile(dir.file("events/err.log"));
    ASSERT_TRUE(publisher.said("channel 'front' is back")) << readFile(publisher.err);
    const size_t afterRestart = scansIn(subscriber);
    ASSERT_TRUE(hasScans(subscriber, afterRestart + 10)) << readFile(subscriber.err);
    const PublisherReport report = stopPublisher(publisher);
    subscriber.stop();

    EXPECT_EQ(countIn(publisher.err, "lost channel 'front'"), 1) << "said more than once";
    EXPECT_GE(report.reconnections, 1);
    EXPECT_EQ(report.sent + report.dropped, report.offered);
}

TEST_F(PublishSubscribe, ASubscriberThatStopsReadingDoesNotHoldUpThePublisher) {
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    fcntl(pipeFds[1], F_SETPIPE_SZ, 4096);  // full after a few scans
    ToolRun stalled = subscribe("stalled", {"front"}, pipeFds[1]);  // its output is never read
    // The child has its own copy of the write end, so this one can go. The read end stays open
    // until the stalled process is gone: without a reader its writes would fail with EPIPE or
    // SIGPIPE instead of blocking, and nothing would stall.
    close(pipeFds[1]);
    ToolRun reading = subscribe("reading", {"front"});
    ToolRun publisher = publish("publisher", with({"--name", "front"}, kTenSteps));
    // Far more than fill the pipe (a scan of ten values is about 1 KiB of
    // output), so the stalled side is stuck in a write for most of them.
    ASSERT_TRUE(hasScans(reading, 40)) << readFile(publisher.err);
    const PublisherReport report = stopPublisher(publisher);
    EXPECT_TRUE(hasScans(reading, report.sent));
    reading.stop();
    // A process blocked in a write may not get to an orderly shutdown, so it is killed outright,
    // and its status is not checked.
    stalled.program->stop(SIGKILL, seconds(30));
    close(pipeFds[0]);

    EXPECT_EQ(report.dropped, 0) << "the publisher's queue overflowed";
    EXPECT_EQ(indices(receivedScans(reading.out)), run(0, report.sent - 1));
}

TEST_F(PublishSubscribe, TwoPublishersUnderTwoNames) {
    ToolRun front = subscribe("front", {"front"});
    ToolRun rear = subscribe("rear", {"lab/rear"});
    ToolRun frontPublisher = publish("front-publisher", with({"--name", "front"}, kTenSteps));
    ToolRun rearPublisher = publish("rear-publisher", with({"--name", "lab/rear", "--sim-protocol", "1"}, kTenSteps));
    ASSERT_TRUE(hasScans(front, 5) && hasScans(rear, 5));
    stopPublisher(frontPublisher);
    stopPublisher(rearPublisher);
    front.stop();
    rear.stop();

    // The two sensors use different protocols, so a scan that strayed into the other channel would
    // show by its protocol number. The waits for five scans above make sure neither inner loop
    // runs over an empty list.
    for (const auto &[run, protocol] : {std::pair<ToolRun *, int>{&front, 2}, {&rear, 1}}) {
        for (const ReceivedScan &scan : receivedScans(run->out)) {
            ASSERT_EQ(scan.protocol, protocol) << run->out;
            ASSERT_EQ(scan.ranges, simulatedScan(protocol, 380, 389, 1)) << run->out;
        }
    }
}

TEST_F(PublishSubscribe, TheExampleSubscriberPrintsALinePerScan) {
    ToolRun publisher = publish("publisher", with({"--name", "front"}, kTenSteps));
    ASSERT_TRUE(publisher.said("connected to channel 'front'")) << readFile(publisher.err);
    const std::string out = dir.file("example.out");
    testsupport::ChildOptions logged;
    // Borrows the configuration file startTool() wrote for the publisher, which holds only a
    // comment line, so the machine's own omniORB configuration does not come in.
    logged.setEnv = {{"OMNIORB_CONFIG", dir.file("publisher.cfg")}};
    logged.outFile = out;
    logged.errFile = dir.file("example.err");
    testsupport::ChildProcess example({SCAN_SUBSCRIBER_PROGRAM, "front", "3", "-ORBInitRef", naming.initRef()},
                                      logged);
    EXPECT_EQ(example.finish(seconds(60)).code, 0) << readFile(dir.file("example.err"));
    stopPublisher(publisher);

    const std::string printed = readFile(out);
    EXPECT_EQ(countIn(out, " values, "), 3) << printed;
    // The middle value of steps 380 to 389 lies at step 385.
    const std::string middle = std::to_string(simulatedScan(2, 380, 389, 1)[5]) + " mm at 0.006 rad";
    // Matching up to the line break pins the end of each line, and the same reading has to come
    // three times, once for each scan asked for.
    EXPECT_EQ(countIn(out, ": 10 values, " + middle + "\n"), 3) << printed;
}

// The naming service on a second loopback address stands in for another
// host; each of the ORB's ways to be told where it is works for both commands.
enum class Way { CommandLine, Environment, ConfigurationFile };

class OtherHost : public ScanChannelTest, public ::testing::WithParamInterface<Way> {
protected:
    OtherHost() : ScanChannelTest("127.0.0.2") {}

    // Goes round publish() and subscribe(), which put -ORBInitRef on every command line and would
    // hide whether the environment or the file works. Each way fills just one of the three places.
    ToolRun start(const std::string &label, std::vector<std::string> args) {
        std::vector<std::string> environment;
        std::string config;
        switch (GetParam()) {
        case Way::CommandLine: args.insert(args.end(), {"-ORBInitRef", naming.initRef()}); break;
        case Way::Environment: environment.push_back("ORBInitRef=" + naming.initRef()); break;
        case Way::ConfigurationFile: config = "InitRef = " + naming.initRef() + "\n"; break;
        }
        return startTool(dir, label, args, environment, -1, config);
    }
};

// start() does not wait for a connection, so the subscriber may come in after the first scans. The
// number of scans is checked, therefore, and not which ones they are.
TEST_P(OtherHost, PublisherAndSubscriberFindTheServices) {
    ToolRun subscriber = start("subscriber", {"subscribe", "front", "--format", "json", "--count", "3"});
    ToolRun publisher = start("publisher", with({"publish", "--name", "front"}, kTenSteps));
    EXPECT_EQ(subscriber.program->finish(seconds(60)).code, 0) << readFile(subscriber.err);
    EXPECT_EQ(publisher.stop(), 0) << readFile(publisher.err);
    EXPECT_EQ(indices(receivedScans(subscriber.out)).size(), 3u) << readFile(subscriber.err);
}

// These strings also become part of the test names, so each has to be unique and made of letters,
// digits or underscores, as GoogleTest requires.
const char *nameOf(Way way) {
    switch (way) {
    case Way::CommandLine: return "CommandLine";
    case Way::Environment: return "Environment";
    case Way::ConfigurationFile: return "ConfigurationFile";
    }
    return "";
}

void PrintTo(Way way, std::ostream *out) { *out << nameOf(way); }

INSTANTIATE_TEST_SUITE_P(Services, OtherHost,
                         ::testing::Values(Way::CommandLine, Way::Environment, Way::ConfigurationFile),
                         [](const ::testing::TestParamInfo<Way> &info) { return nameOf(info.param); });

// Mistakes on the command line end the commands before any service is asked.
TEST(ServiceCommands, UsageErrorsEndWithStatusTwo) {
    // A plain TEST without the fixture, so no services are started; each command has to give its
    // verdict from its arguments alone.
    TempDir dir;
    const std::vector<std::vector<std::string>> cases = {
        {"publish"},                                    // no --name
        {"publish", "--name", "x", "--type", "image"},  // no such event type
        {"publish", "--name", "x", "-ORBnoSuchOption", "1"},
        {"subscribe"},                                  // no NAME
        {"subscribe", "a", "b"},
        {"subscribe", "a", "--format", "svg"},
        {"subscribe", "a", "--max-age", "-1"},
        {"publish", "--remove", "x", "--name", "x"},    // one or the other
        {"publish", "--name", "x", "--wait", "0"},
    };
    int i = 0;
    for (const std::vector<std::string> &args : cases) {
        ToolRun run = startTool(dir, "usage" + std::to_string(i++), args);
        EXPECT_EQ(run.program->finish(seconds(30)).code, 2) << args[0] << ": " << readFile(run.err);
    }
}

}  // namespace

}  // namespace servicetest

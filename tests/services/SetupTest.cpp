// How publish and subscribe fail when the services cannot be had, and how
// a channel is removed.
#include "ScanChannel.h"

namespace servicetest {

namespace {

using std::chrono::seconds;

struct SetupCase {
    const char *what;
    std::vector<std::string> args;
    std::string said;
};

// No service at all: nothing listens on the port named, or none is named.
TEST(ServiceSetup, NoServiceToReachEndsEitherCommandWithStatusOneAndTheReason) {
    TempDir dir;
    const std::string nowhere = "NameService=corbaname::127.0.0.1:" + std::to_string(freePort("127.0.0.1"));
    const SetupCase cases[] = {
        {"publish, a port nothing listens on", {"publish", "--name", "front", "--wait", "2", "-ORBInitRef", nowhere},
         "publish: cannot reach channel 'front' within 2 s: "},
        {"subscribe, a port nothing listens on", {"subscribe", "front", "--wait", "2", "-ORBInitRef", nowhere},
         "subscribe: cannot reach channel 'front' within 2 s: "},
        {"publish, no naming service given", {"publish", "--name", "front"}, "publish: no naming service given"},
        {"subscribe, no naming service given", {"subscribe", "front"}, "subscribe: no naming service given"},
        {"remove, no naming service given", {"publish", "--remove", "front"}, "publish: no naming service given"},
    };
    int i = 0;
    for (const SetupCase &c : cases) {
        SCOPED_TRACE(c.what);
        ToolRun run = startTool(dir, "setup" + std::to_string(i++), c.args);
        // Generous beside the 2 s asked for: only there to catch a wait without end.
        const testsupport::ExitStatus status = run.program->finish(seconds(30));
        EXPECT_EQ(status.code, 1) << status << ": " << readFile(run.err);
        EXPECT_GT(countIn(run.err, c.said), 0) << readFile(run.err);
        EXPECT_EQ(linesIn(run.out), 0u);
    }
}

// Ctrl-C while the services cannot be reached yet ends either command as a
// signal ends it, without waiting out --wait.
TEST(ServiceSetup, AStopSignalEndsTheWaitForTheServices) {
    TempDir dir;
    const std::string nowhere = "NameService=corbaname::127.0.0.1:" + std::to_string(freePort("127.0.0.1"));
    const SetupCase cases[] = {
        {"publish", {"publish", "--name", "front", "--wait", "300", "-ORBInitRef", nowhere},
         "publish: 0 scans to channel 'front'"},
        {"subscribe", {"subscribe", "front", "--wait", "300", "-ORBInitRef", nowhere},
         "subscribe: 0 scans written from channel 'front'"},
    };
    int i = 0;
    for (const SetupCase &c : cases) {
        SCOPED_TRACE(c.what);
        ToolRun run = startTool(dir, "interrupted" + std::to_string(i++), c.args);
        ASSERT_TRUE(run.said("cannot reach channel 'front' yet")) << readFile(run.err);
        // Bounded at 30 s, a tenth of the --wait asked for.
        EXPECT_EQ(run.stop(), 0) << readFile(run.err);
        EXPECT_GT(countIn(run.err, c.said), 0) << readFile(run.err);
        EXPECT_EQ(countIn(run.err, "within 300 s"), 0) << readFile(run.err);
        EXPECT_EQ(countIn(run.err, "Ctrl-C ends it"), 0) << readFile(run.err);
    }
}

class ChannelRemoval : public ScanChannelTest {};

TEST_F(ChannelRemoval, RemoveDestroysTheChannelAndItsNameAndASecondRemoveFindsNone) {
    ToolRun subscriber = subscribe("subscriber", {"lab/front", "--count", "2"});
    ToolRun publisher = publish("publisher", {"--name", "lab/front", "--count", "3", "--first", "380", "--last", "389"});
    EXPECT_EQ(publisher.program->finish(seconds(60)).code, 0) << readFile(publisher.err);
    subscriber.program->finish(seconds(60));

    ToolRun remove = publish("remove", {"--remove", "lab/front"});
    EXPECT_EQ(remove.program->finish(seconds(30)).code, 0) << readFile(remove.err);
    EXPECT_TRUE(remove.said("channel 'lab/front' removed")) << readFile(remove.err);
    ToolRun again = publish("again", {"--remove", "lab/front"});
    EXPECT_EQ(again.program->finish(seconds(30)).code, 1) << readFile(again.err);
    EXPECT_TRUE(again.said("no channel 'lab/front' in the naming service")) << readFile(again.err);
    // A publisher afterwards makes the channel anew.
    ToolRun fresh = publish("fresh", {"--name", "lab/front", "--count", "1", "--first", "380", "--last", "389"});
    EXPECT_EQ(fresh.program->finish(seconds(60)).code, 0) << readFile(fresh.err);
}

}  // namespace

}  // namespace servicetest

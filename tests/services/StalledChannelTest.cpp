// A channel that takes a call and never answers it, as an event service
// does that stops (or is cut off) between two calls of a connection: the
// publisher and the subscriber give that call up at their call time-out and
// try again, rather than wait on it for ever.
#include "ScanChannel.h"

#include <Orb.h>

#include <COS/CosEventChannelAdmin.hh>
#include <omniORB4/Naming.hh>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace servicetest {

namespace {

using namespace CosEventChannelAdmin;
using std::chrono::seconds;

// Holds the first call it is asked to after arm() until letGo(); later
// ones pass.
class FirstCallHeld {
public:
    void arm() {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_ = 0;
    }
    void enter() {
        std::unique_lock<std::mutex> lock(mutex_);
        if (calls_++ > 0) return;
        const unsigned generation = generation_;
        // Bounded, so that a test that never lets go still ends.
        released_.wait_for(lock, seconds(120), [&] { return generation_ != generation; });
    }
    void letGo() {
        std::lock_guard<std::mutex> lock(mutex_);
        ++generation_;
        released_.notify_all();
    }
    int calls() {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }

private:
    std::mutex mutex_;
    std::condition_variable released_;
    int calls_ = 0;
    unsigned generation_ = 0;
};

class PushConsumerProxy : public POA_CosEventChannelAdmin::ProxyPushConsumer {
public:
    void connect_push_supplier(CosEventComm::PushSupplier_ptr) override {}
    void push(const CORBA::Any &) override { ++pushes; }
    void disconnect_push_consumer() override {}
    std::atomic<int> pushes{0};
};

class PushSupplierProxy : public POA_CosEventChannelAdmin::ProxyPushSupplier {
public:
    void connect_push_consumer(CosEventComm::PushConsumer_ptr) override { ++connections; }
    void disconnect_push_supplier() override {}
    std::atomic<int> connections{0};
};

// Each side's admin holds the first request for a proxy.
class HeldSupplierAdmin : public POA_CosEventChannelAdmin::SupplierAdmin {
public:
    explicit HeldSupplierAdmin(FirstCallHeld &held) : held_(held) {}
    ProxyPushConsumer_ptr obtain_push_consumer() override {
        held_.enter();
        return proxy._this();
    }
    ProxyPullConsumer_ptr obtain_pull_consumer() override { throw CORBA::NO_IMPLEMENT(); }
    PushConsumerProxy proxy;

private:
    FirstCallHeld &held_;
};

class HeldConsumerAdmin : public POA_CosEventChannelAdmin::ConsumerAdmin {
public:
    explicit HeldConsumerAdmin(FirstCallHeld &held) : held_(held) {}
    ProxyPushSupplier_ptr obtain_push_supplier() override {
        held_.enter();
        return proxy._this();
    }
    ProxyPullSupplier_ptr obtain_pull_supplier() override { throw CORBA::NO_IMPLEMENT(); }
    PushSupplierProxy proxy;

private:
    FirstCallHeld &held_;
};

class HeldChannel : public POA_CosEventChannelAdmin::EventChannel {
public:
    ConsumerAdmin_ptr for_consumers() override { return consumers._this(); }
    SupplierAdmin_ptr for_suppliers() override { return suppliers._this(); }
    void destroy() override {}

    FirstCallHeld held;
    HeldSupplierAdmin suppliers{held};
    HeldConsumerAdmin consumers{held};
};

// The channel is served from this process, on loopback, and bound in the
// test's naming service. The ORB ends before the servants go.
class StalledChannel : public ScanChannelTest {
protected:
    StalledChannel() {
        std::vector<std::string> args{"-ORBendPoint", "giop:tcp:127.0.0.1:"};
        orb = std::make_unique<services::Orb>("services_tests", args);
    }
    ~StalledChannel() override {
        channel.held.letGo();
        orb.reset();
    }

    void bindChannel(const std::string &name) {
        CORBA::Object_var object = orb->orb()->string_to_object(naming.reference().c_str());
        CosNaming::NamingContextExt_var root = CosNaming::NamingContextExt::_narrow(object);
        ASSERT_FALSE(CORBA::is_nil(root));
        CosEventChannelAdmin::EventChannel_var reference = channel._this();
        CosNaming::Name_var path = root->to_name(name.c_str());
        root->rebind(path.in(), reference.in());
    }

    HeldChannel channel;
    std::unique_ptr<services::Orb> orb;
};

TEST_F(StalledChannel, ACallThatIsNeverAnsweredIsGivenUpAtItsTimeOutAndTheConnectionIsMadeAgain) {
    struct Case {
        const char *command;
        std::vector<std::string> args;
    } cases[] = {
        {"publish", {"publish", "--name", "held-publish", "--first", "380", "--last", "389"}},
        {"subscribe", {"subscribe", "held-subscribe", "--format", "json"}},
    };
    int k = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.command);
        const std::string name = c.args[std::string(c.command) == "publish" ? 2 : 1];
        bindChannel(name);
        channel.held.arm();
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"-ORBInitRef", naming.initRef()});
        ToolRun run = startTool(dir, c.command + std::to_string(k++), args);
        ASSERT_TRUE(eventually([&] { return channel.held.calls() >= 1; })) << readFile(run.err);
        // The held call ends at the command's 1 s call time-out; 30 s only
        // catches a wait without end.
        EXPECT_TRUE(run.said("connected to channel '" + name + "'")) << readFile(run.err);
        EXPECT_GT(countIn(run.err, "cannot reach channel '" + name + "' yet: event service: TIMEOUT"), 0)
            << readFile(run.err);
        EXPECT_GE(channel.held.calls(), 2) << "connected without asking again";
        if (std::string(c.command) == "publish") {
            EXPECT_TRUE(eventually([&] { return channel.suppliers.proxy.pushes > 0; })) << "no scan came";
        } else {
            EXPECT_EQ(channel.consumers.proxy.connections, 1);
        }
        EXPECT_EQ(run.stop(), 0) << readFile(run.err);
        channel.held.letGo();
    }
}

}  // namespace

}  // namespace servicetest

// scan_subscriber: receives the scans that `rangefinder publish --name NAME`
// sends and prints a line for each: connect, receive, print.
// Usage: scan_subscriber NAME [COUNT] -ORBInitRef NameService=corbaname::HOST:PORT
#include <RangeScanStub.h>
#include <omniORB4/CORBA.h>
#include <omniORB4/Naming.hh>
#include <COS/CosEventChannelAdmin.hh>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {

// The channel calls push() for every event; it runs on an ORB thread.
class Printer : public POA_CosEventComm::PushConsumer {
public:
    explicit Printer(long wanted) : left_(wanted) {}
    void push(const CORBA::Any &event) override {
        const RangeFinder::Scan *scan = nullptr;
        if (!(event >>= scan) || left_ <= 0) return;  // another event type, or enough
        const CORBA::ULong middle = scan->ranges.length() / 2;
        std::printf("scan %llu from %s: %u values, %d mm at %.3f rad\n",
                    static_cast<unsigned long long>(scan->sequenceNumber), scan->device.in(), scan->ranges.length(),
                    scan->ranges.length() ? static_cast<int>(scan->ranges[middle]) : 0,
                    scan->firstAngle + middle * scan->angleIncrement);
        std::fflush(stdout);
        --left_;
    }
    void disconnect_push_consumer() override {}
    bool done() const { return left_ <= 0; }

private:
    std::atomic<long> left_;
};

}  // namespace

int main(int argc, char **argv) {
    CORBA::ORB_var orb = CORBA::ORB_init(argc, argv);  // takes the -ORB options out of argv
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s NAME [COUNT] -ORBInitRef NameService=corbaname::HOST:PORT\n", argv[0]);
        return 2;
    }
    const long count = argc > 2 ? std::atol(argv[2]) : 10;
    Printer printer(count);  // outlives the ORB's calls to it
    try {
        CORBA::Object_var object = orb->resolve_initial_references("RootPOA");
        PortableServer::POA_var poa = PortableServer::POA::_narrow(object);
        PortableServer::POAManager_var manager = poa->the_POAManager();
        manager->activate();

        object = orb->resolve_initial_references("NameService");
        CosNaming::NamingContextExt_var naming = CosNaming::NamingContextExt::_narrow(object);
        object = naming->resolve_str(argv[1]);
        CosEventChannelAdmin::EventChannel_var channel = CosEventChannelAdmin::EventChannel::_narrow(object);
        CosEventChannelAdmin::ConsumerAdmin_var admin = channel->for_consumers();
        CosEventChannelAdmin::ProxyPushSupplier_var supplier = admin->obtain_push_supplier();

        PortableServer::ObjectId_var id = poa->activate_object(&printer);
        object = poa->id_to_reference(id.in());
        CosEventComm::PushConsumer_var consumer = CosEventComm::PushConsumer::_narrow(object);
        supplier->connect_push_consumer(consumer);

        while (!printer.done()) {
            omni_thread::sleep(0, 10000000);  // the ORB's threads do the receiving
        }
        supplier->disconnect_push_supplier();
        poa->deactivate_object(id.in());
    } catch (const CosNaming::NamingContext::NotFound &) {
        std::fprintf(stderr, "no channel named %s (is `rangefinder publish --name %s` running?)\n", argv[1], argv[1]);
        orb->destroy();
        return 1;
    } catch (const CORBA::Exception &e) {
        std::fprintf(stderr, "CORBA exception %s\n", e._name());
        orb->destroy();
        return 1;
    }
    orb->destroy();
    return 0;
}

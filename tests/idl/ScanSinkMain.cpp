// idl_scan_sink IOR_FILE [ROUNDS [DEADLINE_SECONDS]]
//
// Serves one ScanSink on 127.0.0.1 (a port of the system's choosing), writes
// its object reference to IOR_FILE atomically, receives ROUNDS laser and
// ROUNDS image payloads (default 1) and shuts down. If they have not all
// arrived within DEADLINE_SECONDS (default 120) it shuts down anyway.
// Exit status: 0 all payloads arrived and were right, 1 some payload was
// wrong, 2 usage or ORB failure, 3 the deadline passed first.
#include <omniORB4/CORBA.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "IorFile.h"
#include "ProgramArgs.h"
#include "ScanSinkServant.h"

namespace {

enum ExitStatus {
    kAllRight = 0,
    kWrongPayload = 1,
    kFailure = 2,
    kDeadlinePassed = 3
};

// Shuts the ORB down if serving has not ended by the deadline, so that a
// client that never comes cannot keep this process alive.
class Deadline {
public:
    Deadline(CORBA::ORB_ptr orb, std::chrono::seconds limit)
        : thread_([this, orb, limit] {
              std::unique_lock<std::mutex> lock(mutex_);
              if (!ended_.wait_for(lock, limit, [this] { return done_; })) orb->shutdown(false);
          }) {}
    ~Deadline() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        ended_.notify_all();
        thread_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable ended_;
    bool done_ = false;
    std::thread thread_;  // last: starts once the members above exist
};

int serve(CORBA::ORB_ptr orb, const char *iorPath, unsigned long rounds, std::chrono::seconds limit) {
    CORBA::Object_var rootObject = orb->resolve_initial_references("RootPOA");
    PortableServer::POA_var poa = PortableServer::POA::_narrow(rootObject);
    PortableServer::Servant_var<ScanSinkServant> servant = new ScanSinkServant(orb, rounds);
    PortableServer::ObjectId_var id = poa->activate_object(servant.in());
    CORBA::Object_var reference = poa->id_to_reference(id.in());
    CORBA::String_var ior = orb->object_to_string(reference);
    PortableServer::POAManager_var manager = poa->the_POAManager();
    manager->activate();
    if (!iorfile::writeAtomically(iorPath, std::string(ior.in()) + "\n")) {
        std::fprintf(stderr, "idl_scan_sink: cannot write %s\n", iorPath);
        return kFailure;
    }
    {
        Deadline deadline(orb, limit);
        orb->run();
    }
    if (!servant->allRight()) return kWrongPayload;
    if (!servant->complete()) {
        std::fprintf(stderr, "idl_scan_sink: deadline passed before all payloads arrived\n");
        return kDeadlinePassed;
    }
    return kAllRight;
}

}  // namespace

int main(int argc, char **argv) {
    const char *options[][2] = {{"endPoint", "giop:tcp:127.0.0.1:"}, {nullptr, nullptr}};
    CORBA::ORB_var orb;
    try {
        orb = CORBA::ORB_init(argc, argv, "omniORB4", options);
    } catch (const CORBA::Exception &e) {
        std::fprintf(stderr, "idl_scan_sink: ORB_init failed: %s\n", e._name());
        return kFailure;
    }
    // ORB_init has taken its own -ORB arguments out of argv.
    const auto rounds = argc > 2 ? parseCount(argv[2], 1000000) : std::optional<unsigned long>(1);
    const auto seconds = argc > 3 ? parseCount(argv[3], 86400) : std::optional<unsigned long>(120);
    if (argc < 2 || argc > 4 || !rounds || !seconds) {
        std::fprintf(stderr, "usage: idl_scan_sink IOR_FILE [ROUNDS [DEADLINE_SECONDS]]\n");
        orb->destroy();
        return kFailure;
    }
    int status = kFailure;
    try {
        status = serve(orb, argv[1], *rounds, std::chrono::seconds(*seconds));
    } catch (const CORBA::Exception &e) {
        std::fprintf(stderr, "idl_scan_sink: %s\n", e._name());
    }
    try {
        orb->destroy();
    } catch (const CORBA::Exception &e) {
        std::fprintf(stderr, "idl_scan_sink: ORB destroy failed: %s\n", e._name());
    }
    return status;
}

// bench-laser-echo DEADLINE_SECONDS
//
// The other end of the benchmark's IIOP round trip. Serves a LaserEcho on
// the loopback address only and, beside it, a plain TCP echo for the same
// bytes; prints "IOR <ior>" and "TCP <port>" on standard output. Ends when
// a client calls quit(), or by itself when the deadline has passed.
#include "LaserEchoStub.h"
#include "LoopbackListen.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

class LaserEchoServant : public POA_LaserEcho {
public:
    explicit LaserEchoServant(CORBA::ORB_ptr orb) : orb_(CORBA::ORB::_duplicate(orb)) {}
    Laserdata echo(const Laserdata &scan) override { return scan; }
    void quit() override { orb_->shutdown(false); }

private:
    CORBA::ORB_var orb_;
};

// Waits for the fd to become readable, at most until the deadline.
bool readable(int fd, Clock::time_point deadline, const std::atomic<bool> &stop) {
    while (!stop && Clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) > 0) return true;
    }
    return false;
}

// Sends back whatever one client sends, until it closes or time is up.
void serveTcpEcho(int listener, Clock::time_point deadline, const std::atomic<bool> &stop) {
    if (!readable(listener, deadline, stop)) return;
    int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    char buf[65536];
    while (readable(fd, deadline, stop)) {
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        for (ssize_t done = 0; done < n;) {
            ssize_t m = send(fd, buf + done, static_cast<size_t>(n - done), MSG_NOSIGNAL);
            if (m <= 0) {
                close(fd);
                return;
            }
            done += m;
        }
    }
    close(fd);
}

}  // namespace

int main(int argc, char **argv) {
    const int seconds = argc > 1 ? atoi(argv[1]) : 60;
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(seconds > 0 ? seconds : 60);

    char endPointOption[] = "-ORBendPoint";
    char endPoint[] = "giop:tcp:127.0.0.1:";
    char *orbArgv[] = {argv[0], endPointOption, endPoint, nullptr};
    int orbArgc = 3;
    try {
        CORBA::ORB_var orb = CORBA::ORB_init(orbArgc, orbArgv);
        CORBA::Object_var poaObject = orb->resolve_initial_references("RootPOA");
        PortableServer::POA_var poa = PortableServer::POA::_narrow(poaObject);
        LaserEchoServant *servant = new LaserEchoServant(orb);
        PortableServer::ObjectId_var id = poa->activate_object(servant);
        servant->_remove_ref();
        CORBA::Object_var ref = poa->id_to_reference(id);
        PortableServer::POAManager_var manager = poa->the_POAManager();
        manager->activate();

        int tcpPort = 0;
        const int listener = bench::listenOnLoopback(tcpPort);
        CORBA::String_var ior = orb->object_to_string(ref);
        printf("IOR %s\nTCP %d\n", static_cast<const char *>(ior), tcpPort);
        fflush(stdout);

        std::atomic<bool> stop{false};
        std::thread tcp([&] {
            if (listener >= 0) serveTcpEcho(listener, deadline, stop);
        });
        std::mutex mutex;
        std::condition_variable ended;
        std::thread watchdog([&] {
            std::unique_lock<std::mutex> lock(mutex);
            if (!ended.wait_until(lock, deadline, [&] { return stop.load(); })) orb->shutdown(false);
        });
        orb->run();
        {
            std::lock_guard<std::mutex> lock(mutex);
            stop = true;
        }
        ended.notify_all();
        watchdog.join();
        tcp.join();
        if (listener >= 0) close(listener);
        orb->destroy();
    } catch (const CORBA::Exception &e) {
        fprintf(stderr, "bench-laser-echo: CORBA exception %s\n", e._name());
        return 1;
    }
    return 0;
}

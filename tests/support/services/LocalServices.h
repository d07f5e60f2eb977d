// The naming and event services run as child processes of the caller's
// own, on free ports of a loopback address, with their data in a temporary
// folder: what the tests and the benchmarks of the services start.
#ifndef RANGEFINDER_SERVICES_LOCALSERVICES_H
#define RANGEFINDER_SERVICES_LOCALSERVICES_H

#include "ChildProcess.h"
#include "ProgramFiles.h"
#include "TempDir.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace localservices {

using testsupport::TempDir;

// A port nothing listens on at the moment, on `host`.
int freePort(const std::string &host);

// A port of `host` kept from everyone else while this lives: a socket bound
// to it with SO_REUSEADDR that never listens. A service that binds it with
// SO_REUSEADDR (as the ORB's services do) listens there all the same, but no
// other bind and no outgoing connection is given the port, so that it is
// still the service's when the service starts, and after each restart on it.
class ReservedPort {
public:
    explicit ReservedPort(const std::string &host);  // throws std::runtime_error when none is free
    ~ReservedPort();
    ReservedPort(const ReservedPort &) = delete;
    ReservedPort &operator=(const ReservedPort &) = delete;
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = -1;
};
// True once something accepts connections on host:port within the limit.
bool accepting(const std::string &host, int port, std::chrono::seconds limit);

// Where a service runs: on this machine (no prefix; a free port of the
// host's), or through a command line that runs it elsewhere (a test
// network's host: `prefix` + its arguments) on the service's usual port,
// looked at from there as well.
struct Placement {
    std::vector<std::string> prefix;
};

class NamingService {
public:
    NamingService(const std::string &host, const TempDir &dir, Placement placement = {});
    bool ready() const { return ready_; }
    // What -ORBInitRef NameService= takes.
    std::string reference() const { return "corbaname::" + host_ + ":" + std::to_string(port_); }
    std::string initRef() const { return "NameService=" + reference(); }
    // Killed as a crash would end it, then started again on its data.
    void kill();
    bool start();
    void stop();

private:
    std::string host_;
    Placement placement_;
    std::unique_ptr<ReservedPort> reserved_;  // none where the service runs elsewhere
    int port_;
    std::string data_;
    std::unique_ptr<testsupport::ChildProcess> program_;
    bool started_ = false;
    bool ready_ = false;
};

class EventService {
public:
    EventService(const std::string &host, const NamingService &naming, const TempDir &dir, Placement placement = {});
    bool ready() const { return ready_; }
    // Killed as a crash would end it, then started again on its data.
    void kill();
    bool start();
    void stop();

private:
    std::string host_;
    Placement placement_;
    std::string namingRef_;
    std::unique_ptr<ReservedPort> reserved_;
    int port_;
    std::string data_;
    std::string log_;
    std::unique_ptr<testsupport::ChildProcess> program_;
    bool ready_ = false;
};

}  // namespace localservices

#endif

// The naming and event services run as child processes of the caller's
// own, on free ports of a loopback address, with their data in a temporary
// folder: what the tests and the benchmarks of the services start.
#ifndef RANGEFINDER_SERVICES_LOCALSERVICES_H
#define RANGEFINDER_SERVICES_LOCALSERVICES_H

#include "ChildProcess.h"
#include "ProgramFiles.h"
#include "TempDir.h"

#include <memory>
#include <string>

namespace localservices {

using testsupport::TempDir;

// A port nothing listens on at the moment, on `host`.
int freePort(const std::string &host);
// True once something accepts connections on host:port within the limit.
bool accepting(const std::string &host, int port, std::chrono::seconds limit);

class NamingService {
public:
    NamingService(const std::string &host, const TempDir &dir);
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
    int port_;
    std::string data_;
    std::unique_ptr<testsupport::ChildProcess> program_;
    bool started_ = false;
    bool ready_ = false;
};

class EventService {
public:
    EventService(const std::string &host, const NamingService &naming, const TempDir &dir);
    bool ready() const { return ready_; }
    // Killed as a crash would end it, then started again on its data.
    void kill();
    bool start();
    void stop();

private:
    std::string host_;
    std::string namingRef_;
    int port_;
    std::string data_;
    std::string log_;
    std::unique_ptr<testsupport::ChildProcess> program_;
    bool ready_ = false;
};

}  // namespace localservices

#endif

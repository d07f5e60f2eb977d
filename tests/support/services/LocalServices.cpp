/*
 * Runs a naming service and an event service as child processes and waits until each takes
 * connections. An empty placement prefix means a local run on a port that a ReservedPort holds for
 * the object's lifetime; otherwise both the service and the probe of its fixed port go through the
 * prefix. Each constructor calls start() and keeps its answer for ready(), so after a restart only
 * start()'s own return value tells the outcome. Port and data folder stay the same across kill()
 * or stop() and the next start().
 */
#include "LocalServices.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace localservices {

namespace {

const std::chrono::seconds kStartLimit(60);
// Generous: only there to catch a hang.
const std::chrono::seconds kStopLimit(30);

// Output and errors in files of the service's data folder, read when a test
// fails.
testsupport::ChildOptions loggedIn(const std::string &data) {
    testsupport::ChildOptions options;
    options.outFile = data + "/out.log";
    options.errFile = data + "/err.log";
    return options;
}

sockaddr_in addressOf(const std::string &host, int port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1) throw std::invalid_argument("no IPv4 address: " + host);
    return addr;
}

std::string folder(const TempDir &dir, const std::string &name) {
    const std::string path = dir.file(name);
    mkdir(path.c_str(), 0700);
    return path;
}

// The ports the services listen on by default, free in a host of their own.
constexpr int kNamingPort = 2809;
constexpr int kEventsPort = 11169;

// The prefix goes in front of the program: prefix {a, b} with {p, -f} gives a b p -f, and an empty
// prefix leaves argv as it was.
std::vector<std::string> placed(const Placement &placement, std::vector<std::string> argv) {
    argv.insert(argv.begin(), placement.prefix.begin(), placement.prefix.end());
    return argv;
}

// A connection tried from where the service runs.
bool acceptingThere(const Placement &placement, const std::string &host, int port, std::chrono::seconds limit) {
    if (placement.prefix.empty()) return accepting(host, port, limit);
    // /dev/tcp is a redirection that bash itself handles, so the probe needs bash and no other
    // tool; a refused connection makes the shell exit non-zero.
    const std::string probe = "exec 3<>/dev/tcp/" + host + "/" + std::to_string(port);
    return eventually(
        [&] {
            // Each probe has 30 seconds of its own, and the limit is looked at only between
            // probes, so the whole wait can run past it.
            return testsupport::runToEnd(placed(placement, {"/bin/bash", "-c", probe}), std::chrono::seconds(30))
                       .status.code == 0;
        },
        limit);
}

}  // namespace

// The temporary reservation ends with this statement, so the port is open to others again once the
// caller has its number.
int freePort(const std::string &host) { return ReservedPort(host).port(); }

ReservedPort::ReservedPort(const std::string &host) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    // Port 0 lets the kernel choose; getsockname then reads the choice back into addr.
    sockaddr_in addr = addressOf(host, 0);
    socklen_t length = sizeof addr;
    if (fd_ >= 0 && setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0 &&
        bind(fd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0 &&
        getsockname(fd_, reinterpret_cast<sockaddr *>(&addr), &length) == 0)
        port_ = ntohs(addr.sin_port);
    // port_ is still -1 unless every call above succeeded. The descriptor is closed here because a
    // constructor that throws never gets its destructor run.
    if (port_ < 0) {
        if (fd_ >= 0) close(fd_);
        throw std::runtime_error("no free port on " + host);
    }
}

ReservedPort::~ReservedPort() { close(fd_); }

bool accepting(const std::string &host, int port, std::chrono::seconds limit) {
    const sockaddr_in addr = addressOf(host, port);
    return eventually(
        [&addr] {
            // A new socket for each attempt, since one whose connect failed cannot be relied on
            // for another. A reserved port without a listener refuses, so the reservation alone
            // does not count as accepting.
            int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const bool ok = fd >= 0 && connect(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) == 0;
            if (fd >= 0) close(fd);
            return ok;
        },
        limit);
}

// The initialisers depend on the order of the members in the class: placement_ is filled before
// reserved_ tests it (the parameter has been moved from by then), and reserved_ before port_ reads
// it.
NamingService::NamingService(const std::string &host, const TempDir &dir, Placement placement)
    : host_(host),
      placement_(std::move(placement)),
      reserved_(placement_.prefix.empty() ? std::make_unique<ReservedPort>(host) : nullptr),
      port_(reserved_ ? reserved_->port() : kNamingPort),
      data_(folder(dir, "naming")) {
    ready_ = start();
}

// "-start PORT" only the first time; later runs read their data folder.
bool NamingService::start() {
    const std::string endpoint = "giop:tcp:" + host_ + ":" + std::to_string(port_);
    std::vector<std::string> argv{OMNINAMES_PROGRAM, "-datadir", data_, "-logdir", data_, "-ORBendPoint", endpoint};
    // Inserted just after the program name and before placed() adds any prefix, so that begin() +
    // 1 is still the right position.
    if (!started_) argv.insert(argv.begin() + 1, {"-start", std::to_string(port_)});
    started_ = true;
    // The new child is created before the assignment destroys the old one, so end the running
    // service with kill() or stop() first, or both would want the same port.
    program_ = std::make_unique<testsupport::ChildProcess>(placed(placement_, argv), loggedIn(data_));
    return acceptingThere(placement_, host_, port_, kStartLimit);
}

void NamingService::kill() { program_->stop(SIGKILL, kStopLimit); }

void NamingService::stop() { program_->stop(SIGTERM, kStopLimit); }

// Keeps its own copy of the naming reference, which names only host and port and so still holds
// after the naming service restarts.
EventService::EventService(const std::string &host, const NamingService &naming, const TempDir &dir,
                           Placement placement)
    : host_(host),
      placement_(std::move(placement)),
      namingRef_(naming.initRef()),
      reserved_(placement_.prefix.empty() ? std::make_unique<ReservedPort>(host) : nullptr),
      port_(reserved_ ? reserved_->port() : kEventsPort),
      data_(folder(dir, "events")) {
    ready_ = start();
}

// The event service listens on every address; the host it names in its
// references is the one given, as another machine's would be.
bool EventService::start() {
    testsupport::ChildOptions options = loggedIn(data_);
    options.setEnv = {{"OMNIORB_USEHOSTNAME", host_}};
    program_ = std::make_unique<testsupport::ChildProcess>(
        placed(placement_, {OMNIEVENTS_PROGRAM, "-f", "-p", std::to_string(port_), "-l", data_, "-t",
                            data_ + "/trace.log", "-ORBInitRef", namingRef_}),
        options);
    return acceptingThere(placement_, host_, port_, kStartLimit);
}

void EventService::kill() { program_->stop(SIGKILL, kStopLimit); }

void EventService::stop() { program_->stop(SIGTERM, kStopLimit); }

}  // namespace localservices

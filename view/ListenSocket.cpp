/*
 * Opens a listening socket in the constructor and closes it in the destructor, so an object owns
 * its descriptor until it is moved from. A failure throws with the address, the system's reason
 * and, for some errors, advice.
 */
#include "ListenSocket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace view {

namespace {

// What the user can do about a listening socket refused with `error`.
std::string bindAdvice(int error) {
    switch (error) {
        case EADDRINUSE:
            return " (another program listens there: --port N chooses another port, --port 0 any free one)";
        case EADDRNOTAVAIL: return " (no address of this machine: --bind takes one of its own, or 0.0.0.0)";
        case EACCES: return " (ports below 1024 need privileges: --port N chooses another)";
        default: return "";
    }
}

}  // namespace

ListenSocket::ListenSocket(const std::string &address, int port) {
    sockaddr_in where;
    std::memset(&where, 0, sizeof where);
    where.sin_family = AF_INET;
    where.sin_port = htons(static_cast<uint16_t>(port));
    const std::string named = address + ":" + std::to_string(port);
    if (inet_pton(AF_INET, address.c_str(), &where.sin_addr) != 1)
        throw std::runtime_error("cannot serve on " + named + ": not an IPv4 address");
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const int on = 1;
    // The port it listens on is asked back: with port 0 it is the one the
    // address to open names.
    socklen_t size = sizeof where;
    // The chain stops at the first step that fails, so errno belongs to that step. SO_REUSEADDR
    // has to come before bind; it lets a restarted server take the port while old connections
    // linger in TIME_WAIT.
    if (fd_ < 0 || setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        bind(fd_, reinterpret_cast<sockaddr *>(&where), sizeof where) != 0 || ::listen(fd_, 512) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr *>(&where), &size) != 0) {
        // Saved first, since close may change errno. The close is needed because no destructor
        // runs for an object whose constructor throws.
        const int error = errno;
        if (fd_ >= 0) ::close(fd_);
        throw std::runtime_error("cannot serve on " + named + ": " + std::strerror(error) + bindAdvice(error));
    }
    port_ = ntohs(where.sin_port);
}

ListenSocket::~ListenSocket() {
    if (fd_ >= 0) ::close(fd_);
}

// The -1 keeps the moved-from object from closing the descriptor a second time.
ListenSocket::ListenSocket(ListenSocket &&other) noexcept : fd_(other.fd_), port_(other.port_) { other.fd_ = -1; }

}  // namespace view

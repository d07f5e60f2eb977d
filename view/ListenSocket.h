// The view's listening TCP socket, taken before anything else is done, so
// that a port in use is said at once, not after the sensor was found.
#ifndef RANGEFINDER_VIEW_LISTENSOCKET_H
#define RANGEFINDER_VIEW_LISTENSOCKET_H

#include <string>

namespace view {

class ListenSocket {
public:
    // Listens (non-blocking) on the IPv4 address and port (0: a free one).
    // std::runtime_error if it cannot, with what the user can do about it.
    ListenSocket(const std::string &address, int port);
    ~ListenSocket();
    ListenSocket(ListenSocket &&other) noexcept;
    ListenSocket &operator=(ListenSocket &&) = delete;
    ListenSocket(const ListenSocket &) = delete;
    ListenSocket &operator=(const ListenSocket &) = delete;

    int fd() const { return fd_; }
    int port() const { return port_; }  // the one it listens on

private:
    int fd_ = -1;
    int port_ = 0;
};

}  // namespace view

#endif

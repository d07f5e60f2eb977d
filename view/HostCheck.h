// Which requests name this server. A page of another site can point a name
// of its own at this machine's address (DNS rebinding), so the Host a
// request names has to be one this server answers to: the address it
// listens on, the loopback names when it listens on loopback, and names
// given with --allow-host. A WebSocket from a browser carries its page's
// Origin, which has to be this server's own or one given with
// --allow-origin; programs send none.
#ifndef RANGEFINDER_VIEW_HOSTCHECK_H
#define RANGEFINDER_VIEW_HOSTCHECK_H

#include <string>
#include <vector>

namespace view {

class HostCheck {
public:
    // address: the IPv4 address listened on (0.0.0.0: all of the machine's).
    HostCheck(const std::string &address, std::vector<std::string> allowedHosts,
              std::vector<std::string> allowedOrigins);

    // A Host field's value: NAME or NAME:PORT.
    bool hostServed(const std::string &host) const;
    // An Origin field (null: none sent) for a request with this Host.
    bool originAllowed(const std::string *origin, const std::string &host) const;

private:
    std::vector<std::string> names_;  // in lower case
    std::vector<std::string> origins_;
};

// The machine's IPv4 addresses, for a server that listens on all of them.
std::vector<std::string> machineAddresses();

}  // namespace view

#endif

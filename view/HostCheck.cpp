/*
 * Collects the accepted host names once, at construction, then judges the Host and Origin of each
 * request against them. Both sides are put in lower case, so plain equality decides. originAllowed
 * compares an Origin with the request's own Host, so its answer means something only once
 * hostServed has accepted that Host.
 */
#include "HostCheck.h"

#include "HttpRequest.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <ifaddrs.h>
#include <netinet/in.h>

namespace view {

namespace {

bool isLoopback(const std::string &address) { return address.rfind("127.", 0) == 0; }

}  // namespace

std::vector<std::string> machineAddresses() {
    std::vector<std::string> addresses;
    ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0) return addresses;
    for (ifaddrs *each = list; each != nullptr; each = each->ifa_next) {
        // An interface without an address has a null ifa_addr.
        if (each->ifa_addr == nullptr || each->ifa_addr->sa_family != AF_INET) continue;
        char text[INET_ADDRSTRLEN] = "";
        const auto *ipv4 = reinterpret_cast<const sockaddr_in *>(each->ifa_addr);
        if (inet_ntop(AF_INET, &ipv4->sin_addr, text, sizeof text) != nullptr) addresses.push_back(text);
    }
    freeifaddrs(list);
    return addresses;
}

HostCheck::HostCheck(const std::string &address, std::vector<std::string> allowedHosts,
                     std::vector<std::string> allowedOrigins)
    : origins_(std::move(allowedOrigins)) {
    std::vector<std::string> served{address};
    if (address == "0.0.0.0") served = machineAddresses();
    for (const std::string &each : served) {
        names_.push_back(each);
        if (isLoopback(each)) {
            names_.push_back("localhost");
            names_.push_back("localhost.");
        }
    }
    for (std::string &name : allowedHosts) names_.push_back(asciiLower(std::move(name)));
    for (std::string &origin : origins_) origin = asciiLower(std::move(origin));
}

bool HostCheck::hostServed(const std::string &host) const {
    // The port is not judged: a tunnel or a forwarded port reaches this
    // server under another one, and a rebinding page is known by its name.
    std::string name = asciiLower(host);
    const size_t colon = name.rfind(':');
    // A closing bracket marks an IPv6 literal, whose colons are not port separators.
    // "Localhost:8080" becomes "localhost"; "localhost:" has no digits and is refused.
    if (colon != std::string::npos && name.find(']') == std::string::npos) {
        const std::string digits = name.substr(colon + 1);
        if (digits.empty() || digits.size() > 5 || !std::all_of(digits.begin(), digits.end(), ::isdigit)) return false;
        name.resize(colon);
    }
    return std::find(names_.begin(), names_.end(), name) != names_.end();
}

bool HostCheck::originAllowed(const std::string *origin, const std::string &host) const {
    if (origin == nullptr) return true;
    const std::string given = asciiLower(*origin);
    if (given == "http://" + asciiLower(host)) return true;
    return std::find(origins_.begin(), origins_.end(), given) != origins_.end();
}

}  // namespace view

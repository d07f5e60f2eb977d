// A test network of its own for one test: hosts in network namespaces on
// one bridge, made by the netlab script (tests/net/netlab), with delays,
// partitions and loss on each host's link, and everything removed when the
// lab goes. Needs root; unavailable() says why not where it cannot be had.
#ifndef RANGEFINDER_TESTS_NETLAB_H
#define RANGEFINDER_TESTS_NETLAB_H

#include <map>
#include <string>
#include <vector>

namespace testsupport {

class NetLab {
public:
    // Empty where labs can be made here, else the reason (for a skip).
    static std::string unavailable();

    // Hosts 1..hosts; `delays` maps a host to the delay of each direction
    // of its link, "MS" or "MS+JITTER". Throws std::runtime_error with the
    // script's reason.
    explicit NetLab(int hosts, const std::map<int, std::string> &delays = {});
    ~NetLab();  // ends every process in the lab and removes it
    NetLab(const NetLab &) = delete;
    NetLab &operator=(const NetLab &) = delete;

    const std::string &name() const { return name_; }
    int hosts() const { return hosts_; }
    std::string address(int host) const;
    // The command line that runs argv on the host.
    std::vector<std::string> on(int host, const std::vector<std::string> &argv) const;

    // Each throws std::runtime_error when the script fails.
    void delay(int host, const std::string &amount);
    // All of the host's traffic, or only that with `peers`, vanishes on the
    // wire until heal().
    void cut(int host, const std::vector<int> &peers = {});
    void heal(int host);
    void loss(int host, int percent);
    // The average ping round trip from a to b in milliseconds; negative
    // when no reply came.
    double roundTripMs(int a, int b, int count = 10) const;

    // The script, for a test that drives it directly.
    static const char *program();

private:
    std::string run(const std::vector<std::string> &args) const;

    std::string name_;
    int hosts_;
};

}  // namespace testsupport

#endif

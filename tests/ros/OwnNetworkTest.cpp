// The node tests run in a network of their own (in_own_network.sh): a port
// open here answers on this loopback and is out of reach from the network
// the test runner, and every other test, shares.
#include <ChildProcess.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

using namespace std::chrono_literals;

namespace {

// A bash that opens a TCP connection to the loopback port, run in the
// network namespace `prefix` names (none: this process's own).
testsupport::Finished connectFrom(const std::vector<std::string> &prefix, int port) {
    std::vector<std::string> argv = prefix;
    argv.insert(argv.end(), {"/bin/bash", "-c", "exec 3<>/dev/tcp/127.0.0.1/" + std::to_string(port)});
    return testsupport::runToEnd(argv, 20s);
}

}  // namespace

TEST(OwnNetwork, APortOpenHereIsOutOfReachOfTheSharedNetwork) {
    const char *own = std::getenv("RF_OWN_NETWORK");
    if (own == nullptr || std::string(own) != "1")
        GTEST_SKIP() << "not run through in_own_network.sh, or no namespace could be made there";
    const std::string shared = "/proc/" + std::to_string(getppid()) + "/ns/net";
    if (access("/usr/bin/nsenter", X_OK) != 0 || testsupport::runToEnd({"/usr/bin/nsenter", "--net=" + shared, "true"}, 20s).status.code != 0)
        GTEST_SKIP() << "the runner's network cannot be entered from here (not root)";

    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ASSERT_EQ(listen(fd, 4), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length), 0);
    const int port = ntohs(address.sin_port);

    const auto here = connectFrom({}, port);
    EXPECT_EQ(here.status.code, 0) << "the port does not answer even here: " << here.err;
    const auto fromShared = connectFrom({"/usr/bin/nsenter", "--net=" + shared}, port);
    EXPECT_NE(fromShared.status.code, 0) << "the runner's network reached port " << port;
    close(fd);
}

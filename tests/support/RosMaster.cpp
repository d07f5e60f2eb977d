#include "RosMaster.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace rftest {

namespace {

// A loopback port nobody listens on now.
int freePort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&address), size) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr *>(&address), &size) != 0) {
        if (fd >= 0) close(fd);
        throw std::runtime_error("no free loopback port");
    }
    close(fd);
    return ntohs(address.sin_port);
}

bool answers(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    const bool connected = fd >= 0 && connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    if (fd >= 0) close(fd);
    return connected;
}

}  // namespace

RosMaster::RosMaster() : home_("rf-ros-") {
    const int port = freePort();
    uri_ = "http://127.0.0.1:" + std::to_string(port) + "/";
    setenv("ROS_MASTER_URI", uri_.c_str(), 1);
    setenv("ROS_IP", "127.0.0.1", 1);
    unsetenv("ROS_HOSTNAME");
    setenv("ROS_HOME", home_.path().c_str(), 1);
    setenv("ROS_LOG_DIR", home_.path().c_str(), 1);
    testsupport::ChildOptions options;
    options.out = testsupport::Sink::discard;
    options.errFile = home_.file("rosmaster.err");
    master_ = std::make_unique<testsupport::ChildProcess>(
        std::vector<std::string>{"/usr/bin/rosmaster", "--core", "-p", std::to_string(port)}, options);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!answers(port)) {
        if (!master_->running() || std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error("rosmaster did not answer on port " + std::to_string(port));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

RosMaster::~RosMaster() { master_->stop(SIGINT, std::chrono::seconds(10)); }

}  // namespace rftest

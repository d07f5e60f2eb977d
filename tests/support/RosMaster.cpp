#include "RosMaster.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <csignal>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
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

// Whether the master of the process `pid` answers on the port: its getPid
// call over XML-RPC names that process. A port that only takes connections
// is not enough: between freePort() and the master's bind another program
// may take the port, and the master then says so and waits for ever.
bool answersAs(int port, pid_t pid) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const timeval wait{2, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    const std::string body =
        "<?xml version=\"1.0\"?><methodCall><methodName>getPid</methodName><params><param><value>"
        "<string>/rf_test</string></value></param></params></methodCall>";
    const std::string request = "POST / HTTP/1.0\r\nHost: 127.0.0.1\r\nContent-Type: text/xml\r\nContent-Length: " +
                                std::to_string(body.size()) + "\r\n\r\n" + body;
    std::string reply;
    if (connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
        send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
        char buffer[4096];
        for (ssize_t n; reply.size() < 65536 && (n = recv(fd, buffer, sizeof buffer, 0)) > 0;)
            reply.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    // The reply is [code, status message, pid]: the pid is its last integer.
    const size_t asInt = reply.rfind("<int>"), asI4 = reply.rfind("<i4>");
    if (asInt == std::string::npos && asI4 == std::string::npos) return false;
    const size_t at = asI4 == std::string::npos || (asInt != std::string::npos && asInt > asI4) ? asInt + 5 : asI4 + 4;
    return std::atol(reply.c_str() + at) == static_cast<long>(pid);
}

// What the master prints when its port is taken.
bool saidPortTaken(const std::string &outFile) {
    std::ifstream in(outFile);
    const std::string out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return out.find("is already in use") != std::string::npos;
}

// Starts of the master, each on a port free a moment before; one whose port
// was taken meanwhile is ended and the next start takes another.
constexpr int kStarts = 5;

}  // namespace

RosMaster::RosMaster() : home_("rf-ros-") {
    setenv("ROS_IP", "127.0.0.1", 1);
    unsetenv("ROS_HOSTNAME");
    setenv("ROS_HOME", home_.path().c_str(), 1);
    setenv("ROS_LOG_DIR", home_.path().c_str(), 1);
    for (int start = 1;; ++start) {
        const int port = freePort();
        uri_ = "http://127.0.0.1:" + std::to_string(port) + "/";
        setenv("ROS_MASTER_URI", uri_.c_str(), 1);
        testsupport::ChildOptions options;
        options.outFile = home_.file("rosmaster.out");
        options.setEnv = {{"PYTHONUNBUFFERED", "1"}};  // its message of a taken port, at once
        options.errFile = home_.file("rosmaster.err");
        master_ = std::make_unique<testsupport::ChildProcess>(
            std::vector<std::string>{"/usr/bin/rosmaster", "--core", "-p", std::to_string(port)}, options);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!answersAs(port, master_->pid())) {
            if (saidPortTaken(options.outFile)) break;
            if (!master_->running())
                throw std::runtime_error("rosmaster ended before it answered on port " + std::to_string(port));
            if (std::chrono::steady_clock::now() > deadline)
                throw std::runtime_error("rosmaster did not answer on port " + std::to_string(port));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (!saidPortTaken(options.outFile)) return;
        if (start == kStarts)
            throw std::runtime_error("rosmaster found its port taken at every start (last " + std::to_string(port) + ")");
    }
}

RosMaster::~RosMaster() { master_->stop(SIGINT, std::chrono::seconds(10)); }

}  // namespace rftest

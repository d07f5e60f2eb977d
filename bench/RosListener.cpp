// bench-ros-listener TOPIC COUNT PORT: the far end of the ros/latency rows.
// Takes COUNT LaserScans on TOPIC (TCP_NODELAY, as a latency-minded
// subscriber asks), noting CLOCK_MONOTONIC in each callback, then COUNT
// framed messages of a plain TCP connection to 127.0.0.1:PORT, noting the
// same when each is whole; prints "ROS seq t seq t ..." and "PLAIN seq t
// ...", one line each.
#include <ros/ros.h>
#include <sensor_msgs/LaserScan.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <vector>

namespace {

double monotonicNow() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

struct Receipt {
    unsigned seq;
    double at;
};

void print(const char *word, const std::vector<Receipt> &receipts) {
    printf("%s", word);
    for (const Receipt &r : receipts) printf(" %u %.9f", r.seq, r.at);
    printf("\n");
    fflush(stdout);
}

bool readWhole(int fd, void *buffer, size_t size) {
    char *at = static_cast<char *>(buffer);
    while (size > 0) {
        const ssize_t got = read(fd, at, size);
        if (got <= 0) return false;
        at += got;
        size -= static_cast<size_t>(got);
    }
    return true;
}

// The plain connection's messages: a 4-byte length, then that many bytes
// whose first 4 are the sequence number.
std::vector<Receipt> plainReceipts(int port, size_t count) {
    std::vector<Receipt> receipts;
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) return receipts;
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::vector<char> body;
    while (receipts.size() < count) {
        uint32_t length = 0;
        if (!readWhole(fd, &length, sizeof length) || length < 4 || length > (1u << 24)) break;
        body.resize(length);
        if (!readWhole(fd, body.data(), length)) break;
        uint32_t seq;
        std::memcpy(&seq, body.data(), sizeof seq);
        receipts.push_back({seq, monotonicNow()});
    }
    close(fd);
    return receipts;
}

}  // namespace

int main(int argc, char **argv) {
    ros::init(argc, argv, "bench_listener", ros::init_options::NoSigintHandler);
    if (argc != 4) {
        fprintf(stderr, "usage: bench-ros-listener TOPIC COUNT PORT\n");
        return 2;
    }
    const size_t count = std::strtoul(argv[2], nullptr, 10);
    const int port = std::atoi(argv[3]);
    ros::NodeHandle node;
    std::mutex mutex;
    std::vector<Receipt> receipts;
    receipts.reserve(count);
    ros::Subscriber subscriber = node.subscribe<sensor_msgs::LaserScan>(
        argv[1], 10000,
        [&](const sensor_msgs::LaserScan::ConstPtr &scan) {
            const double at = monotonicNow();
            std::lock_guard<std::mutex> lock(mutex);
            receipts.push_back({scan->header.seq, at});
        },
        ros::VoidConstPtr(), ros::TransportHints().tcpNoDelay());
    printf("READY\n");
    fflush(stdout);
    ros::AsyncSpinner spinner(1);
    spinner.start();
    const double giveUp = monotonicNow() + 120;
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (receipts.size() >= count) break;
        }
        if (monotonicNow() > giveUp || !ros::ok()) break;
        ros::WallDuration(0.01).sleep();
    }
    spinner.stop();
    {
        std::lock_guard<std::mutex> lock(mutex);
        print("ROS", receipts);
    }
    print("PLAIN", plainReceipts(port, count));
    return 0;
}

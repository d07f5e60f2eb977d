// bench-dds-peer: the receiving end of the dds rows, in a process of its
// own. Prints its results on the standard output, one line each.
//
//   bench-dds-peer dds NAME DOMAIN SCANS
//     a subscriber (rfdds::ScanSubscriber) of NAME: "READY" once it has
//     matched a publisher, then, after SCANS scans or 30 s without one,
//     "LAT <seconds from each scan's arrival time to its delivery> ..." and
//     "SEQ <received> <missing from the sequence>".
//   bench-dds-peer udp SCANS
//     a plain UDP socket on 127.0.0.1: "PORT <port>", then after SCANS
//     datagrams (each beginning with its send time, realtime seconds) or
//     5 s without one, "LAT ..." as above.
#include <ScanSubscriber.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <time.h>
#include <vector>

namespace {

double realtime() {
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return now.tv_sec + now.tv_nsec / 1e9;
}

void printLatencies(const std::vector<double> &latencies) {
    std::string line = "LAT";
    char number[32];
    for (double l : latencies) {
        snprintf(number, sizeof number, " %.9f", l);
        line += number;
    }
    printf("%s\n", line.c_str());
    fflush(stdout);
}

int ddsPeer(const char *name, int domain, size_t scans) {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<double> latencies;
    latencies.reserve(scans);
    rfdds::SubscriberOptions options;
    options.name = name;
    options.domain = static_cast<uint32_t>(domain);
    options.queueLength = 4096;
    options.maxAge = 0;  // every scan counts in the latency, however late
    rfdds::ScanSubscriber subscriber(
        options,
        [&](const rfdds::ReceivedRecord &record) {
            const double latency = realtime() - record.scan.arrivalTime;
            std::lock_guard<std::mutex> lock(mutex);
            latencies.push_back(latency);
            changed.notify_all();
        },
        nullptr);
    for (int i = 0; i < 3000 && subscriber.publishers() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    printf("READY\n");
    fflush(stdout);
    {
        std::unique_lock<std::mutex> lock(mutex);
        size_t seen = 0;
        while (latencies.size() < scans) {
            if (!changed.wait_for(lock, std::chrono::seconds(30), [&] { return latencies.size() > seen; })) break;
            seen = latencies.size();
        }
        printLatencies(latencies);
    }
    const rfdds::SubscriberCounts counts = subscriber.counts();
    printf("SEQ %llu %llu\n", static_cast<unsigned long long>(counts.received),
           static_cast<unsigned long long>(counts.arrivals.lostUpstream));
    fflush(stdout);
    return 0;
}

int udpPeer(size_t scans) {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    const int big = 8 << 20;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        perror("bench-dds-peer udp");
        return 1;
    }
    printf("PORT %d\n", ntohs(address.sin_port));
    fflush(stdout);
    std::vector<double> latencies;
    std::vector<char> buffer(65536);
    while (latencies.size() < scans) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 5000) <= 0) break;
        const ssize_t n = recv(fd, buffer.data(), buffer.size(), 0);
        if (n < static_cast<ssize_t>(sizeof(double))) continue;
        double sent = 0;
        std::memcpy(&sent, buffer.data(), sizeof sent);
        latencies.push_back(realtime() - sent);
    }
    close(fd);
    printLatencies(latencies);
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "dds" && argc == 5) return ddsPeer(argv[2], std::atoi(argv[3]), std::strtoul(argv[4], nullptr, 10));
    if (mode == "udp" && argc == 3) return udpPeer(std::strtoul(argv[2], nullptr, 10));
    fprintf(stderr, "usage: bench-dds-peer dds NAME DOMAIN SCANS | udp SCANS\n");
    return 2;
}

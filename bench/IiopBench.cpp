// One IIOP round trip of a Laserdata between two processes on loopback,
// beside a plain TCP round trip of the same bytes between the same two.
#include "ChildProcess.h"
#include "CpuPin.h"
#include "LaserEchoStub.h"
#include "Paired.h"
#include "Payloads.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <vector>

namespace {

constexpr std::chrono::seconds kStartWait{10};  // for the server's first lines
constexpr int kServerDeadlineSeconds = 120;     // the server ends by itself then
constexpr unsigned kCallTimeoutMs = 5000;
constexpr int kWaitMs = 5000;  // for any one TCP send or receive
constexpr int kCalls = 4000;
constexpr int kProcessors = 1;
// The ORB's request header, marshalling on both ends and the hand-over to
// a worker thread, beside the bytes alone: 2.3 measured.
constexpr double kTarget = 3.0;

// A TCP connection to the server's plain echo.
class TcpEchoClient {
public:
    explicit TcpEchoClient(int port) {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
            if (fd_ >= 0) close(fd_);
            throw std::runtime_error("cannot reach the plain TCP echo");
        }
        int one = 1;
        setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    ~TcpEchoClient() { close(fd_); }
    TcpEchoClient(const TcpEchoClient &) = delete;
    TcpEchoClient &operator=(const TcpEchoClient &) = delete;

    // Sends the bytes and takes as many back; false on failure or time-out.
    bool roundTrip(const std::vector<char> &out, std::vector<char> &in) {
        size_t sent = 0, got = 0;
        while (got < in.size()) {
            pollfd p{fd_, static_cast<short>(POLLIN | (sent < out.size() ? POLLOUT : 0)), 0};
            if (poll(&p, 1, kWaitMs) <= 0) return false;
            if ((p.revents & POLLOUT) && sent < out.size()) {
                ssize_t n = send(fd_, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
                if (n <= 0) return false;
                sent += static_cast<size_t>(n);
            }
            if (p.revents & POLLIN) {
                ssize_t n = recv(fd_, in.data() + got, in.size() - got, 0);
                if (n <= 0) return false;
                got += static_cast<size_t>(n);
            }
        }
        return true;
    }

private:
    int fd_ = -1;
};

// The value after a prefix word, as the server prints it.
// The server's next line, `WORD value`: the value.
std::string field(testsupport::ChildProcess &server, const std::string &word) {
    const std::string line = server.requireLine(kStartWait);
    if (line.compare(0, word.size() + 1, word + " ") != 0) throw std::runtime_error("unexpected server line: " + line);
    return line.substr(word.size() + 1);
}

void iiopRoundTrip(benchmark::State &state) {
    // Both ends on one processor in every run (the server inherits the
    // mask): a hand-over between processors costs what the machine's
    // wake-ups cost, which differ from run to run; on one it is a plain
    // switch, and the ratio keeps within a few per cent.
    bench::CpuPin pin(kProcessors);
    try {
        // Once told to quit, the server gets a while to end by itself.
        testsupport::ChildProcess server({LASER_ECHO_SERVER, std::to_string(kServerDeadlineSeconds)},
                                         testsupport::linesOnOutput(std::chrono::seconds(5)));
        const std::string ior = field(server, "IOR");
        const int tcpPort = atoi(field(server, "TCP").c_str());

        int argc = 0;
        CORBA::ORB_var orb = CORBA::ORB_init(argc, nullptr);
        CORBA::Object_var object = orb->string_to_object(ior.c_str());
        omniORB::setClientCallTimeout(object, kCallTimeoutMs);
        LaserEcho_var echo = LaserEcho::_narrow(object);
        const std::unique_ptr<Laserdata> value = bench::filledLaserdata();
        Laserdata back = echo->echo(*value);  // opens the connection

        TcpEchoClient tcp(tcpPort);
        std::vector<char> out(8 + 2 * 720 * 8, 'x'), in(out.size());
        if (!tcp.roundTrip(out, in)) throw std::runtime_error("plain TCP round trip failed");

        // Every call timed on its own: the ratio is that of the medians, so
        // the calls that wait for a core another program holds drop out.
        std::vector<double> calls, plainCalls;
        calls.reserve(kCalls);
        plainCalls.reserve(kCalls);
        bool echoFirst = true;
        for (auto _ : state) {
            double took = 0, plainTook = 0;
            bool ok = true;
            auto callEcho = [&] { took = bench::timed([&] { back = echo->echo(*value); }); };
            auto callPlain = [&] { plainTook = bench::timed([&] { ok = tcp.roundTrip(out, in); }); };
            // Each goes first every other time, so neither always meets the
            // other end just woken.
            if (echoFirst) {
                callEcho();
                callPlain();
            } else {
                callPlain();
                callEcho();
            }
            echoFirst = !echoFirst;
            if (!ok) throw std::runtime_error("plain TCP round trip failed");
            calls.push_back(took);
            plainCalls.push_back(plainTook);
            state.SetIterationTime(took);
        }
        if (memcmp(&back, value.get(), sizeof back) != 0) state.SkipWithError("the echoed scan differs");
        echo->quit();
        bench::reportMedianPair(state, calls, plainCalls, 1, kTarget);
    } catch (const CORBA::Exception &e) {
        state.SkipWithError((std::string("CORBA exception ") + e._name()).c_str());
    } catch (const std::exception &e) {
        state.SkipWithError(e.what());
    }
}

}  // namespace

BENCHMARK(iiopRoundTrip)->Name("iiop/Laserdata_round_trip")->UseManualTime()->Iterations(kCalls);

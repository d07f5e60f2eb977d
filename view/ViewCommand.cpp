// rangefinder view: the sensor live in a browser.
#include "Messages.h"
#include "SensorInfo.h"
#include "ViewerHub.h"
#include "WebServer.h"

#include <Commands.h>
#include <Console.h>
#include <Errors.h>
#include <ScanAcquire.h>
#include <SensorLink.h>

#include <arpa/inet.h>
#include <atomic>
#include <csignal>
#include <pthread.h>
#include <thread>
#include <unistd.h>

namespace cli {

namespace {

// How long the pages get to hear of the end before the program ends.
constexpr double kFarewellSeconds = 1.0;

// inet_pton takes dotted IPv4 numbers only, so a host name such as localhost is a usage error as
// well.
std::string bindAddress(const Args &args) {
    std::string address = args.text("bind", "127.0.0.1");
    in_addr parsed;
    if (inet_pton(AF_INET, address.c_str(), &parsed) != 1)
        throw UsageError("--bind takes an IPv4 address such as 127.0.0.1 or 0.0.0.0, not '" + address + "'");
    return address;
}

// The stop signals, and the one the measuring thread raises when the line
// is gone: blocked in every thread (so created after this), taken by sigwait.
sigset_t blockedSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGUSR1}) sigaddset(&set, signal);
    // Threads inherit the mask of the thread that creates them. A signal that arrives while the
    // sensor is still being connected stays pending until sigwait takes it.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    // Writing to a connection the browser has closed then fails with an error instead of ending
    // the program.
    std::signal(SIGPIPE, SIG_IGN);
    return set;
}

// Measures on a thread of its own and hands every scan to the hub, until
// told to stop or the line is gone.
class Measuring {
public:
    // Members are initialised in the order of their declaration, not of this list. thread_ must
    // stay the last one, because run() starts at once and uses the references and both flags.
    Measuring(ScanStream &stream, view::ViewerHub &hub) : stream_(stream), hub_(hub), thread_([this] { run(); }) {}
    ~Measuring() { finish(); }
    Measuring(const Measuring &) = delete;
    Measuring &operator=(const Measuring &) = delete;

    // Returns once the thread has ended (it ends after the scan under way).
    void finish() {
        stop_ = true;
        // After the first join the thread is no longer joinable, so the destructor may follow an
        // explicit finish().
        if (thread_.joinable()) thread_.join();
    }
    bool lineLost() const { return lineLost_; }

private:
    void run() {
        Scan scan;
        while (!stop_) {
            switch (stream_.next(scan)) {
                case ScanStream::Result::Scan:
                    hub_.publish(view::encodeScan(scan, static_cast<uint32_t>(stream_.lost())));
                    break;
                case ScanStream::Result::Lost:
                    note("view: scan %llu lost: %s", scan.sequence, stream_.reason().c_str());
                    hub_.noteLost(
                        view::encodeLost(scan.sequence, static_cast<uint32_t>(stream_.lost()), stream_.reason()));
                    break;
                case ScanStream::Result::Ended:
                    // The flag and the farewell come before the signal, so both are in place when
                    // it wakes the main thread.
                    lineLost_ = true;
                    hub_.end(view::encodeEnded("the sensor line is lost: " + stream_.reason()));
                    // Sent to the whole process; as every thread blocks it, the sigwait in runView
                    // receives it.
                    kill(getpid(), SIGUSR1);
                    return;
            }
        }
    }

    ScanStream &stream_;
    view::ViewerHub &hub_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> lineLost_{false};
    std::thread thread_;
};

int runView(const Args &args, Console &console) {
    std::vector<std::string> rest;
    LinkTarget target = linkTarget(args, 0, rest);
    // The built-in sensor turns as its parameter report says (600 rpm).
    target.simScanPeriodMs = kRealScanPeriodMs;
    // Port and address are checked before the link is made, so a usage error does not touch the
    // sensor.
    const int port = args.number("port", 8080, 0, 65535);
    const std::string address = bindAddress(args);
    // Must come before the link, the server and the measuring thread, so that any thread they
    // start inherits the blocked signals.
    const sigset_t signals = blockedSignals();

    SensorLink link(target);
    ScanRequest request;
    request.chars = link.version() == 1 ? 2 : 3;
    view::SensorSummary summary;
    summary.device = link.device();
    summary.simulated = target.device.empty();
    summary.protocol = link.version();
    summary.first = request.first;
    summary.last = request.last;
    summary.group = request.group;
    summary.chars = request.chars;
    view::readReports(link.port(), summary);
    view::readAngles(summary);

    // The summary is turned into text here, so it must be complete by now; later changes would not
    // reach the pages.
    view::ViewerHub hub(view::encodeInfo(summary));
    view::WebServer server(address, port, hub);
    // Asks the server for its port, since with --port 0 the number is known only once it listens.
    const std::string url = "http://" + address + ":" + std::to_string(server.port()) + "/";
    fprintf(console.data(), "%s\n", url.c_str());
    // Into a pipe or file the output is buffered, and a reader would otherwise not see the address
    // while the view runs.
    fflush(console.data());
    note("view: open %s in a browser; Ctrl-C ends it", url.c_str());
    if (address != "127.0.0.1")
        note("view: served on %s: anyone who can reach this machine there sees the scans", address.c_str());

    int received = 0;
    bool lost = false;
    {
        QuietProgress quiet;
        // Declared before measuring, so it is destroyed after the thread that reads from it has
        // been joined.
        ScanStream stream(link, request);
        Measuring measuring(stream, hub);
        sigwait(&signals, &received);
        // Joining first means that no read is under way when the stream is stopped below, and that
        // lineLost() is final.
        measuring.finish();
        lost = measuring.lineLost();
        // Decided by the flag and not by the signal received: the line may fail just after Ctrl-C,
        // and then the measuring thread has already told the pages why.
        if (!lost) {
            hub.end(view::encodeEnded("the view was stopped (signal " + std::to_string(received) + ")"));
            if (!stream.stop()) note("view: the sensor did not confirm turning its laser off");
        }
    }
    // Runs after the block above has destroyed the stream, so measuring does not go on while the
    // pages are being told.
    hub.flushEnd(kFarewellSeconds);
    // Thrown only after the farewell, so the pages hear of the loss first; main's run() turns it
    // into kExitSensor.
    if (lost) throw SensorError("the sensor line is lost; the page says so");
    note("view: stopped (signal %d); laser off", received);
    return kExitOk;
}

}  // namespace

Command viewCommand() {
    return {"view", "show the sensor live in a browser",
            "usage: rangefinder view [DEVICE] [--port N] [--bind ADDRESS]\n"
            "\n"
            "Connects, measures without end and serves a page that shows every scan as it\n"
            "comes: from above (the sensor in the middle, looking up) and as range over\n"
            "angle, with the sensor's reports, the scan rate and lost scans. Writes the\n"
            "address to open as the one line of its standard output. Any number of pages\n"
            "may watch at once; a slow one gets the newest scan, never a backlog. Ctrl-C\n"
            "(SIGINT, SIGTERM, SIGHUP) turns the laser off and ends it with status 0; a\n"
            "lost sensor line ends it with status 1, after telling the pages.\n"
            "\n" RF_DEVICE_HELP "  --port N            the TCP port, 0 for any free one (default 8080)\n"
            "  --bind ADDRESS      the IPv4 address to listen on (default 127.0.0.1, this\n"
            "                      machine only; 0.0.0.0 opens it to every network the\n"
            "                      machine is on, with neither password nor encryption)\n",
            linkOptions({{"port", true}, {"bind", true}}), runView};
}

}  // namespace cli

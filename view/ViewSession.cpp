#include "ViewSession.h"

#include "ListenSocket.h"
#include "Messages.h"
#include "SensorInfo.h"
#include "ScanFeed.h"
#include "WebServer.h"

#include <Errors.h>
#include <Notes.h>
#include <ScanAcquire.h>

#include <atomic>
#include <csignal>
#include <pthread.h>
#include <thread>
#include <unistd.h>

namespace view {

using cli::LinkTarget;
using cli::note;
using cli::Scan;
using cli::ScanStream;

namespace {

// How long the pages get to hear of the end before the program ends.
constexpr double kFarewellSeconds = 1.0;

// The stop signals, and the one the measuring thread raises when the line
// is gone: blocked in every thread (so created after this), taken by sigwait.
sigset_t blockedSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGUSR1}) sigaddset(&set, signal);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    return set;
}

// Measures on a thread of its own and hands every scan to the feed, until
// told to stop or the line is gone.
class Measuring {
public:
    Measuring(ScanStream &stream, ScanFeed &feed) : stream_(stream), feed_(feed), thread_([this] { run(); }) {}
    ~Measuring() { finish(); }
    Measuring(const Measuring &) = delete;
    Measuring &operator=(const Measuring &) = delete;

    // Returns once the thread has ended (it ends after the scan under way).
    void finish() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    bool lineLost() const { return lineLost_; }

private:
    void run() {
        Scan scan;
        while (!stop_) {
            switch (stream_.next(scan)) {
                case ScanStream::Result::Scan: feed_.publish(scan, static_cast<uint32_t>(stream_.lost())); break;
                case ScanStream::Result::Lost:
                    note("view: scan %llu lost: %s", scan.sequence, stream_.reason().c_str());
                    feed_.noteLost(encodeLost(scan.sequence, static_cast<uint32_t>(stream_.lost()), stream_.reason()));
                    break;
                case ScanStream::Result::Ended:
                    lineLost_ = true;
                    feed_.end("the sensor line is lost: " + stream_.reason());
                    kill(getpid(), SIGUSR1);
                    return;
            }
        }
    }

    ScanStream &stream_;
    ScanFeed &feed_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> lineLost_{false};
    std::thread thread_;
};

}  // namespace

int serve(LinkTarget target, const ServeOptions &options, FILE *data) {
    const std::string &address = options.address;
    // The built-in sensor turns as its parameter report says (600 rpm).
    target.simScanPeriodMs = cli::kRealScanPeriodMs;
    const sigset_t signals = blockedSignals();

    // The port first: one in use is said at once, before the sensor is
    // looked for (a full detection takes seconds) and its line touched.
    ListenSocket listening(address, options.port);
    cli::SensorLink link(target);
    cli::ScanRequest request;
    request.chars = link.version() == 1 ? 2 : 3;
    SensorSummary summary;
    summary.device = link.device();
    summary.simulated = target.device.empty();
    summary.protocol = link.version();
    summary.first = request.first;
    summary.last = request.last;
    summary.group = request.group;
    summary.chars = request.chars;
    readReports(link.port(), summary);
    readAngles(summary);

    ScanFeed feed;
    WebServer server(std::move(listening), options, feed, encodeInfo(summary), summary.device);
    const std::string url = "http://" + address + ":" + std::to_string(server.port()) + "/";
    fprintf(data, "%s\n", url.c_str());
    fflush(data);
    note("view: open %s in a browser; Ctrl-C ends it", url.c_str());
    if (address != "127.0.0.1")
        note("view: served on %s: anyone who can reach this machine there sees the scans", address.c_str());

    int received = 0;
    bool lost = false;
    {
        cli::QuietProgress quiet;
        ScanStream stream(link, request);
        Measuring measuring(stream, feed);
        sigwait(&signals, &received);
        measuring.finish();
        lost = measuring.lineLost();
        if (!lost) {
            feed.end("the view was stopped (signal " + std::to_string(received) + ")");
            if (!stream.stop()) note("view: the sensor did not confirm turning its laser off");
        }
    }
    server.flushEnd(kFarewellSeconds);
    server.stop();
    if (server.droppedViewers() > 0 || server.skippedScans() > 0)
        note("view: %llu viewer(s) were dropped for not taking their data, %llu scan(s) were skipped by viewers "
             "not ready for them",
             static_cast<unsigned long long>(server.droppedViewers()),
             static_cast<unsigned long long>(server.skippedScans()));
    if (lost) throw cli::SensorError("the sensor line is lost; the page says so");
    note("view: stopped (signal %d); laser off", received);
    return cli::kExitOk;
}

}  // namespace view

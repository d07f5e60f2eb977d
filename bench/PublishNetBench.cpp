// Publish and subscribe between hosts of a test network (tests/net/netlab):
// the services on host 1, the publisher with a simulated sensor at 40 scans
// a second on host 2, the subscriber on host 3, each the rangefinder
// program as a user runs it. Two rows: the scans a second that reach the
// subscriber through a 40 ms round trip on the publisher's link beside the
// 40 offered, and the seconds from the heal of a partition of the
// subscriber to its first fresh scan.
#include "ChildProcess.h"
#include "Figure.h"
#include "NetLab.h"
#include "Paired.h"
#include "TempDir.h"

#include <LocalServices.h>
#include <ProgramFiles.h>
#include <ToolReports.h>

#include <benchmark/benchmark.h>

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <thread>

namespace {

using namespace localservices;
using std::chrono::seconds;

constexpr double kScanPeriodMs = 25;  // 40 scans a second
// At 25 ms a scan this is about 10 s of publishing, well inside the 120 s the publisher is given
// to finish.
constexpr long kThroughputScans = 400;
constexpr double kDeliveredTarget = 0.98;  // of the scans offered
constexpr double kRecoveryTarget = 2;      // seconds
// RF_BENCH_PARTITION_SECONDS shortens it for a quick look.
double partitionSeconds() {
    const char *given = getenv("RF_BENCH_PARTITION_SECONDS");
    // Text that is no number gives 0, and the heal then follows the cut at once.
    return given != nullptr ? std::atof(given) : 30.0;
}

// One scan line of `subscribe --format json`.
struct Written {
    long sequence = -1;
    double hostTime = 0;
};

bool parseLine(const std::string &line, Written &scan) {
    const char *seq = strstr(line.c_str(), "\"sequence\":");
    const char *time = strstr(line.c_str(), "\"host_time\":");
    if (seq == nullptr || time == nullptr) return false;
    // 11 and 12 are the lengths of the two quoted keys with their colons, so parsing starts at the
    // value; strtol and strtod skip a blank before it.
    scan.sequence = strtol(seq + 11, nullptr, 10);
    scan.hostTime = strtod(time + 12, nullptr);
    return true;
}

// Reads a growing output file line by line, from where it left off.
class Follower {
public:
    // The file is opened only in more(), so it need not exist yet; until it does, more() returns
    // nothing.
    explicit Follower(std::string path) : path_(std::move(path)) {}
    // The complete lines that came since the last call.
    std::vector<Written> more() {
        // A new stream each time, so the end of file met by the last call does not stop this one.
        std::ifstream in(path_);
        in.seekg(offset_);
        std::vector<Written> scans;
        std::string line;
        while (std::getline(in, line)) {
            // The offset stays at the start of such a line, and the next call reads it whole. With
            // "abc" ended and "de" not, the offset moves to 4 and "de" is read again from there.
            if (in.eof()) break;  // a line still being written
            // One more for the newline getline removed. Lines that parseLine rejects are passed
            // over too, so they are not read twice.
            offset_ += static_cast<std::streamoff>(line.size() + 1);
            Written scan;
            if (parseLine(line, scan)) scans.push_back(scan);
        }
        return scans;
    }

private:
    std::string path_;
    std::streamoff offset_ = 0;
};

// The scans missing between the first and the last written, and whether
// they came in rising order.
long missingAmong(const std::vector<Written> &scans, bool &inOrder) {
    inOrder = true;
    for (size_t i = 1; i < scans.size(); ++i)
        if (scans[i].sequence <= scans[i - 1].sequence) inOrder = false;
    if (scans.empty()) return 0;
    // Sequences 5, 6, 9 give 9 - 5 + 1 - 3 = 2. A repeated scan lowers the count, so it is to be
    // read together with inOrder. Scans lost before the first or after the last do not show here.
    return scans.back().sequence - scans.front().sequence + 1 - static_cast<long>(scans.size());
}

struct Tool {
    std::string out, err;
    std::unique_ptr<testsupport::ChildProcess> program;
};

class Lab {
public:
    explicit Lab(const std::map<int, std::string> &delays)
        : lab_(3, delays),
          naming_(lab_.address(1), dir_, Placement{lab_.on(1, {})}),
          events_(lab_.address(1), naming_, dir_, Placement{lab_.on(1, {})}) {
        if (!naming_.ready() || !events_.ready()) throw std::runtime_error("the services did not start in the lab");
        // OMNIORB_CONFIG names this file in run(), so the machine's own omniORB settings stay out.
        // The temporary stream closes with the statement, before a program can read the file.
        std::ofstream(dir_.file("orb.cfg")) << "# nothing but the command line\n";
        // Started without lab_.on, so not through a lab host as the tools of run() are; the
        // publisher reaches it by the device path it prints.
        sensor_ = std::make_unique<testsupport::ChildProcess>(
            std::vector<std::string>{RANGEFINDER_TOOL, "sim", "--scan-period", std::to_string(kScanPeriodMs)},
            testsupport::linesOnOutput());
        device_ = sensor_->requireLine(std::chrono::seconds(10));
    }

    // The label names the output files, so two programs of one Lab need different labels.
    Tool run(int host, const std::string &label, std::vector<std::string> args) {
        Tool tool;
        tool.out = dir_.file(label + ".out");
        tool.err = dir_.file(label + ".err");
        testsupport::ChildOptions options;
        options.outFile = tool.out;
        options.errFile = tool.err;
        options.setEnv = {{"OMNIORB_CONFIG", dir_.file("orb.cfg")}};
        std::vector<std::string> argv = lab_.on(host, {RANGEFINDER_TOOL});
        argv.insert(argv.end(), args.begin(), args.end());
        argv.insert(argv.end(), {"-ORBInitRef", naming_.initRef()});
        tool.program = std::make_unique<testsupport::ChildProcess>(argv, options);
        return tool;
    }
    // Returns only once the subscriber reports its channel, so that a publisher started afterwards
    // does not send its first scans to nobody.
    Tool subscriber() {
        Tool sub = run(3, "subscriber", {"subscribe", "front", "--format", "json"});
        if (!eventually([&] { return countIn(sub.err, "connected to channel") > 0; }, seconds(30)))
            throw std::runtime_error("the subscriber did not connect: " + readFile(sub.err));
        return sub;
    }
    // The name must be the one subscriber() asks for. Without a --count added, the publisher is
    // left to run until it is stopped.
    std::vector<std::string> publishArgs() const {
        return {"publish", device_, "--name", "front", "--first", "380", "--last", "389"};
    }
    testsupport::NetLab &net() { return lab_; }

private:
    // Members are built in this order: the services need the directory and the lab, and the event
    // service needs the naming service. They are destroyed in reverse.
    testsupport::TempDir dir_;
    testsupport::NetLab lab_;
    NamingService naming_;
    EventService events_;
    std::unique_ptr<testsupport::ChildProcess> sensor_;
    std::string device_;
};

std::string closingLines(const Tool &sub, const Tool &pub) {
    return "subscriber: \"" + lastLineWith(sub.err, "scans written from channel") + "\"; publisher: \"" +
           lastLineWith(pub.err, "scans to channel") + "\"";
}

void throughputSlowLink(benchmark::State &state) {
    try {
        for (auto _ : state) {
            Lab lab({{2, "20"}});  // 20 ms each way on the publisher's link
            const double rtt = lab.net().roundTripMs(2, 1, 10);
            Tool sub = lab.subscriber();
            std::vector<std::string> args = lab.publishArgs();
            args.insert(args.end(), {"--count", std::to_string(kThroughputScans)});
            const double start = bench::realtimeSeconds();
            Tool pub = lab.run(2, "publisher", args);
            if (pub.program->finish(std::chrono::seconds(120)).code != 0)
                throw std::runtime_error("the publisher failed: " + readFile(pub.err));
            // Includes the publisher's start and connection, but the ratio of the two figures does
            // not depend on it, since both divide this same time.
            const double took = bench::realtimeSeconds() - start;
            // The result is ignored on purpose: where scans were lost the wait runs out after 10
            // s, and the loss shows in the figure instead of ending the run.
            eventually([&] { return countIn(sub.out, "\n") >= kThroughputScans; }, seconds(10));
            // Must come before the reports are read, as subscriberReport needs the closing line in
            // the error file.
            sub.program->stop(SIGINT, std::chrono::seconds(30));
            const PublisherReport sent = publisherReport(pub.err);
            const SubscriberReport got = subscriberReport(sub.err);
            if (!sent.found || !got.found) throw std::runtime_error("no closing lines: " + closingLines(sub, pub));
            bool inOrder = false;
            const std::vector<Written> written = Follower(sub.out).more();
            const long missing = missingAmong(written, inOrder);
            // The sensor's own pace, from the scans' times: the run's wall
            // time also holds the connection and the sensor's start.
            const double pace = written.size() > 1 ? (written.back().sequence - written.front().sequence) /
                                                         (written.back().hostTime - written.front().hostTime)
                                                   : 0;
            state.SetIterationTime(took);

            bench::Figure figure;
            figure.name = "publish/throughput_40ms_rtt";
            // With took cancelled, the ratio is offered over written: 393 of 400 gives 1.018,
            // within 1 / 0.98 = 1.0204, and 391 gives 1.023, a miss. Nothing written counts as a
            // whole second a scan, which avoids dividing by zero and still misses the target.
            figure.subject = got.written > 0 ? took / static_cast<double>(got.written) : 1;
            figure.limit = took / static_cast<double>(sent.offered);
            figure.target = 1 / kDeliveredTarget;
            char notes[1200];
            snprintf(notes, sizeof notes,
                     "%ld of %ld scans offered (the sensor's pace %.1f/s) reached the subscriber through a %.1f ms "
                     "ping round trip, "
                     "%ld missing between its first and last, %s; %s; 'falling behind' said %d times",
                     got.written, sent.offered, pace, rtt, missing, inOrder ? "in order" : "OUT OF ORDER",
                     closingLines(sub, pub).c_str(), countIn(pub.err, "falling behind"));
            figure.notes = notes;
            bench::reportFigure(figure);
        }
    } catch (const std::exception &e) {
        state.SkipWithError(e.what());
    }
}

void recoveryAfterPartition(benchmark::State &state) {
    try {
        for (auto _ : state) {
            Lab lab({});
            Tool sub = lab.subscriber();
            Tool pub = lab.run(2, "publisher", lab.publishArgs());
            // One follower serves the whole iteration, so its offset carries over and each
            // complete line enters `all` once.
            Follower follow(sub.out);
            std::vector<Written> all;
            // About a second of scans at the sensor's pace shows that delivery works before the
            // link is cut.
            if (!eventually(
                    [&] {
                        for (const Written &w : follow.more()) all.push_back(w);
                        return all.size() >= 40;
                    },
                    seconds(30)))
                throw std::runtime_error("no scans before the partition: " + readFile(sub.err));
            lab.net().cut(3);
            std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<long>(partitionSeconds() * 1000)));
            lab.net().heal(3);
            // Taken after heal() returns, and on the realtime clock because it is compared with
            // the scans' host times.
            const double healed = bench::realtimeSeconds();
            double fresh = 0;
            const auto giveUp = std::chrono::steady_clock::now() + seconds(60);
            while (fresh == 0 && std::chrono::steady_clock::now() < giveUp) {
                for (const Written &w : follow.more()) {
                    all.push_back(w);
                    // Scans taken before the heal but delivered late do not count. With the heal
                    // at 100.0, a scan of 99.9 is passed over, and one of 101.2 read at 101.25
                    // gives 1.25 s. The time is that of reading the line, so the 5 ms sleep bounds
                    // how finely it is measured.
                    if (fresh == 0 && w.hostTime > healed) fresh = bench::realtimeSeconds();
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            if (fresh == 0) throw std::runtime_error("no fresh scan within 60 s of the heal: " + readFile(sub.err));
            // Lets more scans arrive, so the missing count also covers the time after the
            // recovery.
            std::this_thread::sleep_for(std::chrono::seconds(2));
            sub.program->stop(SIGINT, std::chrono::seconds(30));
            pub.program->stop(SIGINT, std::chrono::seconds(30));
            // Collects what the subscriber wrote up to its stop, before the gaps are counted.
            for (const Written &w : follow.more()) all.push_back(w);
            bool inOrder = false;
            const long missing = missingAmong(all, inOrder);
            state.SetIterationTime(fresh - healed);

            bench::Figure figure;
            figure.name = "publish/recovery_after_partition";
            figure.subject = fresh - healed;
            // A limit of 1 makes the ratio the recovery time in seconds, held directly against the
            // target of 2.
            figure.limit = 1;
            figure.target = kRecoveryTarget;
            char notes[1400];
            snprintf(notes, sizeof notes,
                     "%.2f s from the heal of a %.0f s partition of the subscriber's host to its first scan taken "
                     "after the heal; %ld scans missing between its first and last written, %s; %s",
                     fresh - healed, partitionSeconds(), missing, inOrder ? "in order" : "OUT OF ORDER",
                     closingLines(sub, pub).c_str());
            figure.notes = notes;
            bench::reportFigure(figure);
        }
    } catch (const std::exception &e) {
        state.SkipWithError(e.what());
    }
}

}  // namespace

// The time reported is the one given to SetIterationTime, so building the Lab is left out. A
// single iteration, as each builds a whole Lab.
BENCHMARK(throughputSlowLink)->Name("publish/throughput_40ms_rtt")->UseManualTime()->Iterations(1);
BENCHMARK(recoveryAfterPartition)->Name("publish/recovery_after_partition")->UseManualTime()->Iterations(1);

// A stop signal ends a run whose standard output is a pipe that is not
// being read: the program must not wait on that pipe for ever, the sensor
// must hear the stop, and a reader that comes back late must find only
// whole lines.
#include "ChildProcess.h"
#include "Text.h"

#include <SimSensor.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <regex>
#include <string>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace tooltest;

namespace {

constexpr int kValues = 725 - 44 + 1;  // a full scan, some 50 KB of csv

// The read end of a pipe the program writes its data into, and a write
// end of the test's own that shows whether the pipe has room.
class DataPipe {
public:
    DataPipe() {
        if (pipe2(fds_, O_CLOEXEC) != 0) ADD_FAILURE() << "no pipe";
        else probe_ = fcntl(fds_[1], F_DUPFD_CLOEXEC, 0);
    }
    ~DataPipe() {
        closeWriteEnd();
        closeProbe();
        if (fds_[0] >= 0) close(fds_[0]);
    }
    int writeEnd() const { return fds_[1]; }
    void closeWriteEnd() {
        if (fds_[1] >= 0) close(fds_[1]);
        fds_[1] = -1;
    }
    int queued() const {
        int n = 0;
        ioctl(fds_[0], FIONREAD, &n);
        return n;
    }
    // Waits, while `writing` holds and within the bound, until the pipe is
    // full: poll() on a write end shows no room, whatever the bytes queued
    // (a binary output cut at its 0x0a bytes leaves buffers part empty, so
    // a full pipe may hold well under 64 KiB). The test's write end closes
    // then, so that the read end sees the end once the program has gone.
    bool fills(std::chrono::seconds bound, const std::function<bool()> &writing) {
        const auto end = std::chrono::steady_clock::now() + bound;
        while (!full() && writing() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const bool wasFull = full();
        closeProbe();
        return wasFull;
    }
    // Everything up to the end (once the program and this process have let
    // go of the write end), or what came within the bound.
    std::string readAll(std::chrono::seconds bound) {
        std::string text;
        const auto end = std::chrono::steady_clock::now() + bound;
        char buffer[65536];
        while (std::chrono::steady_clock::now() < end) {
            pollfd p{fds_[0], POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            const ssize_t n = read(fds_[0], buffer, sizeof buffer);
            if (n <= 0) break;
            text.append(buffer, static_cast<size_t>(n));
        }
        return text;
    }

private:
    bool full() const {
        pollfd p{probe_, POLLOUT, 0};
        return probe_ >= 0 && poll(&p, 1, 0) == 0;
    }
    void closeProbe() {
        if (probe_ >= 0) close(probe_);
        probe_ = -1;
    }

    int fds_[2] = {-1, -1};
    int probe_ = -1;
};

bool heard(const sim::Sensor &sensor, const std::string &command) {
    for (const std::string &c : sensor.commands())
        if (c == command + "\n") return true;
    return false;
}

size_t countOf(const std::string &text, const std::string &piece) {
    size_t n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
}

// The scans in the output that are whole, by the format's own marks; -1
// when a line is cut or a scan is short. The last line of a run whose
// reader stopped reading may be cut without its line feed, and counts as
// no scan; a cut line with its line feed, as if whole, is a fault.
long wholeScans(const std::string &format, const std::string &out, bool lastMayBeCut) {
    std::string text = out;
    if (lastMayBeCut && !text.empty() && text.back() != '\n') text.erase(text.rfind('\n') + 1);
    if (!text.empty() && text.back() != '\n') return -1;
    const std::vector<std::string> lines = split(text, '\n');
    if (format == "json") {
        for (const std::string &line : lines)
            if (line.rfind("{\"scan\":", 0) != 0 || line.substr(line.size() - 2) != "]}" ||
                countOf(line, "{\"step\":") != kValues)
                return -1;
        return static_cast<long>(lines.size());
    }
    if (format == "csv") {
        long scans = 0;
        size_t rows = 0;  // of the scan being read
        for (size_t i = 1; i < lines.size(); ++i) {
            const std::vector<std::string> fields = split(lines[i], ',');
            if (fields.size() != 10 || fields[9].empty()) return -1;
            if (std::stol(fields[0]) != scans) return -1;  // a scan short, or out of order
            if (++rows == kValues) ++scans, rows = 0;
        }
        // Whole rows of a scan the reader did not wait for: not a whole scan.
        return rows == 0 || lastMayBeCut ? scans : -1;
    }
    // table: a "# scan N (" line, then a row per value.
    return static_cast<long>(countOf(text, "# scan "));
}

struct Case {
    const char *format;
    int signal;
    std::vector<std::string> more = {};  // further arguments
};

std::string describeCase(const Case &c) {
    std::string text = std::string(c.format) + " " + strsignal(c.signal);
    for (const std::string &word : c.more) text += " " + word;
    return text;
}

// `rangefinder scan DEVICE --count 0 --format F` into a pipe that fills up
// first: the program's next write then waits on the pipe.
class BlockedScan {
public:
    explicit BlockedScan(const Case &c) : sensor_(config()) {
        sensor_.start();
        testsupport::ChildOptions options;
        options.outFd = pipe_.writeEnd();
        std::vector<std::string> args{RF_TOOL_PATH, "scan", sensor_.path(), "--count", "0", "--format", c.format};
        args.insert(args.end(), c.more.begin(), c.more.end());
        child_.emplace(args, options);
        pipe_.closeWriteEnd();
    }
    bool fillsThePipe() {
        const bool full = pipe_.fills(std::chrono::seconds(60), [this] { return child_->running(); });
        // The program goes on to its next write, and waits in it.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        return full;
    }
    std::string whyNotFull() {
        return "the pipe did not fill (" + std::to_string(pipe_.queued()) + " bytes; the program " +
               (child_->running() ? "still runs" : "ended") + ")\n" + child_->err();
    }
    testsupport::ChildProcess &child() { return *child_; }
    DataPipe &pipe() { return pipe_; }
    const sim::Sensor &sensor() const { return sensor_; }

private:
    static sim::Config config() {
        sim::Config c;
        c.scanPeriodMs = 25;
        return c;
    }
    sim::Sensor sensor_;
    DataPipe pipe_;
    std::optional<testsupport::ChildProcess> child_;
};

// MCAP uncompressed, so that its chunks fill the pipe soon.
const Case kCases[] = {{"csv", SIGINT},  {"json", SIGINT},  {"table", SIGINT}, {"mcap", SIGINT, {"--compression", "none"}},
                       {"csv", SIGTERM}, {"json", SIGHUP},  {"csv", SIGINT, {"--output", "/dev/stdout"}}};

}  // namespace

// Nobody reads the pipe again while the program runs: the stop still ends
// the run at once with the signal's status and the laser off, and the
// closing line says that a scan did not get out whole.
TEST(StopWhileBlocked, AStopEndsARunWhoseReaderStoppedReading) {
    for (const Case &c : kCases) {
        SCOPED_TRACE(describeCase(c));
        BlockedScan run(c);
        ASSERT_TRUE(run.fillsThePipe()) << run.whyNotFull();
        run.child().signal(c.signal);
        // Generous: a bound that catches a hang, not a measure of speed.
        const std::optional<testsupport::ExitStatus> status = run.child().waitFor(std::chrono::seconds(30));
        ASSERT_TRUE(status.has_value()) << "the program still waits on its output after the stop";
        EXPECT_EQ(status->code, 128 + c.signal) << run.child().err();
        EXPECT_TRUE(heard(run.sensor(), "QT")) << "the laser was not turned off";
        EXPECT_FALSE(run.sensor().laserOn());
        EXPECT_FALSE(contains(run.child().err(), "cannot write")) << run.child().err();
        const bool recording = std::string(c.format) == "mcap";
        const std::string cut = recording ? "the recording did not get out whole" : "1 not written whole";
        EXPECT_TRUE(std::regex_search(run.child().err(), std::regex("[0-9]+ scans written, 0 lost; [a-z ]+; " + cut +
                                                                    ": the reader of the data stopped reading\n")))
            << run.child().err();
        if (recording) continue;
        const std::string out = run.pipe().readAll(std::chrono::seconds(30));
        EXPECT_GE(wholeScans(c.format, out, true), 0) << "a line was cut as if whole";
        // Its lines fit a pipe's atomic write: the pipe holds only whole ones.
        ASSERT_FALSE(out.empty());
        if (std::string(c.format) != "json") {
            EXPECT_EQ(out.back(), '\n');
        }
    }
}

// A reader that is only slow, and reads everything soon after the stop,
// gets every scan the closing line counts, each whole, and nothing else.
TEST(StopWhileBlocked, ASlowReaderGetsEveryScanWrittenWhole) {
    for (const Case &c : kCases) {
        if (std::string(c.format) == "mcap") continue;
        SCOPED_TRACE(describeCase(c));
        BlockedScan run(c);
        ASSERT_TRUE(run.fillsThePipe()) << run.whyNotFull();
        run.child().signal(c.signal);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const std::string out = run.pipe().readAll(std::chrono::seconds(30));
        const std::optional<testsupport::ExitStatus> status = run.child().waitFor(std::chrono::seconds(30));
        ASSERT_TRUE(status.has_value()) << "the program did not end";
        EXPECT_EQ(status->code, 128 + c.signal) << run.child().err();
        EXPECT_TRUE(heard(run.sensor(), "QT")) << "the laser was not turned off";
        const long scans = wholeScans(c.format, out, false);
        EXPECT_GT(scans, 0) << "a line or a scan was cut";
        EXPECT_TRUE(contains(run.child().err(), std::to_string(scans) + " scans written, 0 lost; "))
            << run.child().err();
        EXPECT_FALSE(contains(run.child().err(), "not written whole")) << run.child().err();
    }
}

#ifdef RF_TEST_DDS
// The subscriber writes what it receives through the same stream: a stop
// ends it too while its reader does not read, and the closing line says so.
TEST(StopWhileBlocked, ASubscriberWhoseReaderStoppedReadingEndsOnAStop) {
    const std::string name = "stop_" + std::to_string(getpid());
    const std::string domain = std::to_string(20 + getpid() % 200);
    testsupport::ChildOptions publisherOptions;
    publisherOptions.out = testsupport::Sink::discard;
    publisherOptions.setEnv = {{"CYCLONEDDS_URI", "file://" RF_DDS_LOOPBACK_CONFIG}};
    testsupport::ChildProcess publisher(
        {RF_TOOL_PATH, "publish", "--via", "dds", "--name", name, "--domain", domain}, publisherOptions);
    DataPipe pipe;
    testsupport::ChildOptions options;
    options.outFd = pipe.writeEnd();
    options.setEnv = publisherOptions.setEnv;
    testsupport::ChildProcess subscriber(
        {RF_TOOL_PATH, "subscribe", name, "--via", "dds", "--domain", domain, "--format", "csv"}, options);
    pipe.closeWriteEnd();
    ASSERT_TRUE(pipe.fills(std::chrono::seconds(60), [&] { return subscriber.running(); }))
        << "the pipe did not fill (" << pipe.queued() << " bytes)\n" << subscriber.err();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    subscriber.signal(SIGINT);
    const std::optional<testsupport::ExitStatus> status = subscriber.waitFor(std::chrono::seconds(30));
    ASSERT_TRUE(status.has_value()) << "the subscriber still waits on its output after the stop";
    EXPECT_EQ(status->code, 0) << subscriber.err();  // a subscriber's stop is its way to end
    EXPECT_FALSE(contains(subscriber.err(), "cannot write")) << subscriber.err();
    EXPECT_TRUE(contains(subscriber.err(), "; 1 not written whole: the reader of the data stopped reading\n"))
        << subscriber.err();
    EXPECT_EQ(pipe.readAll(std::chrono::seconds(30)).back(), '\n') << "a row was cut";
}
#endif

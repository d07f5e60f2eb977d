// The program's stream judged from outside: a SCIP2 sensor written here,
// apart from the simulator, on a pseudo-terminal, whose mirror turns on a
// strict period of the host's clock, whose clock runs 200 ppm fast and
// wraps its 24 bits during the run, and whose blocks leave 0 to 5 ms after
// their scans; the line carries both ways at the bit rate (or at once, as
// on USB, where a block may come in two pieces tens of milliseconds apart,
// as a reader that a busy host wakes late takes it).
// `rangefinder scan DEV --count 0 --format csv` streams from it ("MD", or
// "MS" with --chars 2); each scan's host_time is compared with the instant
// the sensor took it.
#include "ChildProcess.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

double now(clockid_t clock) {
    timespec t;
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void sleepUntil(double monotonic) {
    timespec t;
    t.tv_sec = static_cast<time_t>(monotonic);
    t.tv_nsec = static_cast<long>((monotonic - static_cast<double>(t.tv_sec)) * 1e9);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) == EINTR) {
    }
}

char check(const std::string &text) {
    unsigned sum = 0;
    for (unsigned char c : text) sum += c;
    return static_cast<char>((sum & 0x3F) + 0x30);
}

std::string encoded(unsigned value, int chars) {
    std::string out;
    for (int k = chars - 1; k >= 0; --k) out += static_cast<char>(((value >> (6 * k)) & 0x3F) + 0x30);
    return out;
}

std::string checked(const std::string &text) { return text + check(text) + '\n'; }

class OutsideSensor {
public:
    static constexpr double kPeriod = 0.025;
    static constexpr double kDrift = 200e-6;
    static constexpr double kStartMs = 16777216.0 - 3000;  // the wrap 3 s in

    // bytesPerSecond 0: blocks handed over at once, or where pieceGap is
    // more than 0, in two halves that many seconds apart.
    OutsideSensor(double bytesPerSecond, double pieceGap) : bytesPerSecond_(bytesPerSecond), pieceGap_(pieceGap) {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) throw std::runtime_error("no pty");
        path_ = ptsname(master_);
        born_ = now(CLOCK_MONOTONIC);
        thread_ = std::thread([this] { serve(); });
    }
    ~OutsideSensor() {
        stop_ = true;
        thread_.join();
        close(master_);
    }
    const std::string &path() const { return path_; }

    // Unwrapped sensor ms of each scan sent, with its CLOCK_REALTIME instant.
    std::map<unsigned long long, double> truths() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return truths_;
    }

private:
    double sensorMs(double monotonic) const { return kStartMs + (monotonic - born_) * (1 + kDrift) * 1000; }
    unsigned long long count(double monotonic) const {
        return static_cast<unsigned long long>(std::floor(sensorMs(monotonic)));
    }

    // Writes at the line's pace: each byte no sooner than it could have crossed.
    void write(const std::string &data) {
        if (bytesPerSecond_ <= 0 && pieceGap_ > 0) {
            writeAll(data.substr(0, data.size() / 2));
            sleepUntil(now(CLOCK_MONOTONIC) + pieceGap_);
            writeAll(data.substr(data.size() / 2));
            return;
        }
        if (bytesPerSecond_ <= 0) {
            writeAll(data);
            return;
        }
        const double start = now(CLOCK_MONOTONIC);
        for (size_t at = 0; at < data.size(); at += kChunk) {
            const size_t n = std::min(kChunk, data.size() - at);
            sleepUntil(start + static_cast<double>(at + n) / bytesPerSecond_);
            writeAll(data.substr(at, n));
        }
    }
    void writeAll(const std::string &data) {
        for (size_t done = 0; done < data.size();) {
            const ssize_t n = ::write(master_, data.data() + done, data.size() - done);
            if (n > 0) done += static_cast<size_t>(n);
            else if (n < 0 && errno != EINTR && errno != EAGAIN) return;
            else std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }

    std::string reply(const std::string &line, const std::string &status, const std::string &data = "") {
        return line + checked(status) + data + "\n";
    }

    void answer(const std::string &line) {
        const std::string cmd = line.substr(0, line.size() - 1);
        if (cmd.empty()) return;
        // A paced line brings the command at its bit rate too.
        if (bytesPerSecond_ > 0) sleepUntil(now(CLOCK_MONOTONIC) + static_cast<double>(line.size()) / bytesPerSecond_);
        if (cmd == "TM1") {
            write(reply(line, "00", checked(encoded(count(now(CLOCK_MONOTONIC)) & 0xFFFFFF, 4))));
        } else if (cmd.size() == 15 && (cmd.compare(0, 2, "MD") == 0 || cmd.compare(0, 2, "MS") == 0)) {
            measuring_ = cmd.substr(0, 13) + "00\n";
            chars_ = cmd[1] == 'S' ? 2 : 3;
            values_ = std::atoi(cmd.substr(6, 4).c_str()) - std::atoi(cmd.substr(2, 4).c_str()) + 1;
            write(reply(line, "00"));
        } else if (cmd == "QT" || cmd == "RS") {
            measuring_.clear();
            write(reply(line, "00"));
        } else if (cmd == "VV" || cmd == "PP" || cmd == "II") {
            write(reply(line, "00", checked("MODL:OUTSIDE;") + checked("SCSP:2400;")));
        } else {
            write(reply(line, "00"));
        }
    }

    void block() {
        // The next turn after the line is free; the block leaves 0 to 5 ms later.
        const double t = now(CLOCK_MONOTONIC);
        long long turn = static_cast<long long>(std::ceil((t - born_) / kPeriod));
        if (turn <= lastTurn_) turn = lastTurn_ + 1;
        lastTurn_ = turn;
        const double taken = born_ + static_cast<double>(turn) * kPeriod;
        sleepUntil(taken);
        const double realtime = now(CLOCK_REALTIME) - (now(CLOCK_MONOTONIC) - taken);
        const unsigned long long stamp = count(taken);
        std::string text = measuring_ + checked("99") + checked(encoded(stamp & 0xFFFFFF, 4));
        std::string data;
        for (int k = 0; k < values_; ++k) data += encoded(1000 + k, chars_);
        for (size_t at = 0; at < data.size(); at += 64) text += checked(data.substr(at, 64));
        text += "\n";
        sleepUntil(taken + std::uniform_real_distribution<double>(0, 5e-3)(rng_));
        {
            std::lock_guard<std::mutex> lock(mutex_);
            truths_[stamp] = realtime;
        }
        write(text);
    }

    void serve() {
        std::string pending;
        while (!stop_) {
            pollfd p{master_, POLLIN, 0};
            const int ready = poll(&p, 1, measuring_.empty() ? 20 : 0);
            if (ready > 0 && (p.revents & POLLIN)) {
                char buf[256];
                const ssize_t n = read(master_, buf, sizeof buf);
                if (n > 0) pending.append(buf, static_cast<size_t>(n));
            }
            for (size_t lf; (lf = pending.find('\n')) != std::string::npos;) {
                const std::string line = pending.substr(0, lf + 1);
                pending.erase(0, lf + 1);
                answer(line);
            }
            if (!measuring_.empty() && pending.empty()) block();
        }
    }

    static constexpr size_t kChunk = 4;
    double bytesPerSecond_, pieceGap_;
    int master_ = -1;
    std::string path_;
    double born_ = 0;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::string measuring_;  // a running measurement's echo
    int values_ = 0, chars_ = 3;
    long long lastTurn_ = -1;
    std::mt19937 rng_{7};
    mutable std::mutex mutex_;
    std::map<unsigned long long, double> truths_;
};

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[static_cast<size_t>(p * static_cast<double>(v.size() - 1))];
}

struct Line {
    const char *name;
    double bytesPerSecond;
    const char *bitrate;
    const char *chars;  // a value's characters: 3 ("MD") or 2 ("MS")
    double pieceGap;    // seconds between a USB block's two halves; 0: one piece
};

void PrintTo(const Line &line, std::ostream *os) { *os << line.name; }

class OutsideSensorLine : public testing::TestWithParam<Line> {};

// The program's default first step.
constexpr long kFirstStep = 44;

}  // namespace

TEST_P(OutsideSensorLine, ScanTimesFromTheSecondSecondOn) {
    const double seconds = 7;
    {
        const Line &line = GetParam();
        OutsideSensor sensor(line.bytesPerSecond, line.pieceGap);
        testsupport::ChildOptions options;
        options.setEnv = {{"XDG_CACHE_HOME", "/nonexistent-rf-cache"}};
        testsupport::ChildProcess tool({RF_TOOL_PATH, "scan", sensor.path(), "--bitrate", line.bitrate, "--protocol",
                                        "2", "--chars", line.chars, "--count", "0", "--format", "csv", "--duration",
                                        std::to_string(seconds)},
                                       options);
        const testsupport::ExitStatus status = tool.finish(std::chrono::seconds(60));
        ASSERT_EQ(status.code, 0) << tool.err();
        // scan,step,angle_rad,angle_deg,range_mm,x_mm,y_mm,sequence,sensor_time_ms,host_time
        const auto truths = sensor.truths();
        std::istringstream out(tool.out());
        std::string row;
        std::getline(out, row);
        long lastScan = -1;
        double firstTruth = -1;
        std::vector<double> errors;
        while (std::getline(out, row)) {
            std::vector<std::string> f;
            std::stringstream fields(row);
            for (std::string x; std::getline(fields, x, ',');) f.push_back(x);
            ASSERT_EQ(f.size(), 10u) << row;
            // The sensor sends 1000 mm more a millimetre for each step.
            ASSERT_EQ(std::atol(f[4].c_str()), 1000 + std::atol(f[1].c_str()) - kFirstStep) << row;
            const long scan = std::atol(f[0].c_str());
            if (scan == lastScan) continue;
            lastScan = scan;
            const auto truth = truths.find(std::strtoull(f[8].c_str(), nullptr, 10));
            ASSERT_NE(truth, truths.end()) << "no scan was stamped " << f[8];
            if (firstTruth < 0) firstTruth = truth->second;
            if (truth->second - firstTruth < 1) continue;
            errors.push_back(std::fabs(std::strtod(f[9].c_str(), nullptr) - truth->second) * 1e3);
        }
        ASSERT_GE(errors.size(), 3u);
        const double p50 = percentile(errors, 0.5), worst = percentile(errors, 1);
        RecordProperty(std::string(line.name) + " scans", std::to_string(errors.size()));
        RecordProperty(std::string(line.name) + " p50_ms", std::to_string(p50));
        RecordProperty(std::string(line.name) + " p99_ms", std::to_string(percentile(errors, 0.99)));
        RecordProperty(std::string(line.name) + " worst_ms", std::to_string(worst));
        // A busy machine reads late; the bounds stay well below the blocks'
        // delays and transfer (5 ms and more).
        EXPECT_LT(p50, 1.5) << "worst " << worst;
        EXPECT_LT(worst, 4.0) << "median " << p50;
    }
}

INSTANTIATE_TEST_SUITE_P(Lines, OutsideSensorLine,
                         testing::Values(Line{"USB", 0, "19200", "3", 0}, Line{"paced_115200", 11520, "115200", "3", 0},
                                         Line{"paced_19200", 1920, "19200", "3", 0},
                                         Line{"paced_115200_MS", 11520, "115200", "2", 0},
                                         // Each block's second half read 20 ms after its first: no
                                         // 19200 bps line brings a block's bytes that fast.
                                         Line{"USB_read_in_pieces", 0, "19200", "3", 0.02}),
                         [](const testing::TestParamInfo<Line> &info) { return std::string(info.param.name); });

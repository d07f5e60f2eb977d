/*
 * Runs a publisher as a child process and gathers what subscribers in this process receive, with
 * bounded waits on both. The two sides meet because publish() and subscribe() take the same
 * domain() and are given the same name. Records come in through the subscriber's callback into a
 * Collected, which wakes waitFor(); the child's messages go to a file that said() polls.
 */
#include "DdsFixture.h"

#include <SimSensor.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>
#include <unistd.h>

namespace ddstest {

void DdsLoopback::SetUpTestSuite() {
    // Before the first participant of this process, and for its children.
    setenv("CYCLONEDDS_URI", "file://" RF_DDS_LOOPBACK_CONFIG, 1);
}

// Gives 20 to 219: process 4321 gets 20 + 121 = 141.
uint32_t DdsLoopback::domain() { return 20 + static_cast<uint32_t>(getpid()) % 200; }

std::string DdsLoopback::uniqueName(const std::string &base) {
    static std::atomic<int> counter{0};
    // The process id parts test processes, the counter parts calls within one: "late" may become
    // late_4321_0.
    return base + "_" + std::to_string(getpid()) + "_" + std::to_string(counter++);
}

DdsLoopback::Publisher DdsLoopback::publish(const std::string &name, const std::vector<std::string> &extra) {
    std::vector<std::string> argv{RF_TOOL_PATH, "publish", "--via",    "dds",
                                  "--name",     name,      "--domain", std::to_string(domain())};
    argv.insert(argv.end(), extra.begin(), extra.end());
    testsupport::ChildOptions options;
    options.out = testsupport::Sink::discard;
    options.errFile = dir_.file(name + ".err");
    options.setEnv = {{"XDG_CACHE_HOME", dir_.path()}};
    return {std::make_unique<testsupport::ChildProcess>(argv, options), options.errFile};
}

std::string DdsLoopback::Publisher::errText() const {
    std::ifstream in(err);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool DdsLoopback::Publisher::said(const std::string &text, std::chrono::milliseconds bound) const {
    const auto end = std::chrono::steady_clock::now() + bound;
    for (;;) {
        // Looked for before the clock is checked, so even a bound of 0 reads the file once.
        if (errText().find(text) != std::string::npos) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void Collected::add(const rfdds::ReceivedRecord &record) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        records_.push_back(record);
    }
    changed_.notify_all();
}

std::vector<rfdds::ReceivedRecord> Collected::waitFor(size_t count, std::chrono::milliseconds bound) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Records that came before the call count too. On a time-out the copy is shorter than asked
    // for, so callers check its size.
    changed_.wait_for(lock, bound, [&] { return records_.size() >= count; });
    return records_;
}

size_t Collected::size() {
    std::lock_guard<std::mutex> lock(mutex_);
    return records_.size();
}

std::unique_ptr<rfdds::ScanSubscriber> subscribe(const std::string &name, Collected &into, bool reliable,
                                                 size_t queueLength) {
    rfdds::SubscriberOptions options;
    options.name = name;
    options.domain = DdsLoopback::domain();
    options.delivery.reliable = reliable;
    options.queueLength = queueLength;
    // The callback keeps a reference, so the Collected must outlive the subscriber.
    return std::make_unique<rfdds::ScanSubscriber>(
        options, [&into](const rfdds::ReceivedRecord &record) { into.add(record); }, nullptr);
}

// 725 - 44 + 1 = 682 values, clipped to what two or three characters can carry.
std::vector<int> sceneValues(int protocol) { return sim::Sensor::sceneRanges(44, 725, 1, protocol == 1 ? 2 : 3); }

}  // namespace ddstest

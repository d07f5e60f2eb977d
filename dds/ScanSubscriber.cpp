/*
 * Reads full records from DDS on one thread and calls the consumer on another, with a drop-oldest
 * queue between them. The taker sleeps on a waitset, drains the reader, checks the records and
 * pushes those the check accepts; the deliverer pops them one at a time. mutex_ guards the check,
 * its news and the received count, which counts() reads from other threads.
 */
#include "ScanSubscriber.h"

#include "Messages.h"
#include "Names.h"
#include "RangeScan.h"

#include <chrono>

namespace rfdds {

namespace {

constexpr int kTakeBatch = 16;

}  // namespace

ScanSubscriber::ScanSubscriber(const SubscriberOptions &options, Consumer consumer, Say say)
    : consumer_(std::move(consumer)), say_(std::move(say)), queue_(options.queueLength), check_(options.maxAge) {
    const std::string topicName = recordTopic(options.name);
    participant_ = makeParticipant(options.domain);
    const dds_entity_t topic =
        dds_create_topic(participant_.get(), &RangeFinder_Scan_desc, topicName.c_str(), nullptr, nullptr);
    if (topic < 0) throw std::runtime_error("DDS topic " + topicName + ": " + dds_strretcode(topic));
    Qos qos;
    setEndpointQos(qos, options.delivery, nullptr);
    // The reader's own history holds what arrived since the last take, which
    // follows at once: the queue behind it is where a slow consumer shows.
    dds_qset_history(qos.get(), DDS_HISTORY_KEEP_LAST, 64);
    reader_ = Entity(dds_create_reader(participant_.get(), topic, qos.get(), nullptr), "DDS reader");
    // Leaves new data as the one status through which the reader triggers the waitset.
    if (dds_set_status_mask(reader_.get(), DDS_DATA_AVAILABLE_STATUS) != DDS_RETCODE_OK)
        throw std::runtime_error("DDS reader: status mask refused");
    waitset_ = Entity(dds_create_waitset(participant_.get()), "DDS waitset");
    stopCondition_ = Entity(dds_create_guardcondition(participant_.get()), "DDS guard condition");
    if (dds_waitset_attach(waitset_.get(), reader_.get(), 0) != DDS_RETCODE_OK ||
        dds_waitset_attach(waitset_.get(), stopCondition_.get(), 1) != DDS_RETCODE_OK)
        throw std::runtime_error("DDS waitset: attach refused");
    // The threads start last: both loops use the members set up above, and a throw up there leaves
    // no joinable std::thread, whose destruction would end the program.
    taker_ = std::thread([this] { takeLoop(); });
    deliverer_ = std::thread([this] { deliverLoop(); });
}

ScanSubscriber::~ScanSubscriber() {
    // Set before the guard condition, so that the taker it wakes finds the flag. The taker is
    // joined before the queue closes, so nothing is pushed after the close.
    stopping_ = true;
    dds_set_guardcondition(stopCondition_.get(), true);
    taker_.join();
    queue_.close();
    deliverer_.join();
}

void ScanSubscriber::takeLoop() {
    while (!stopping_) {
        dds_attach_t triggered[2];
        // Bounded, so that a lost wake-up costs at most this long.
        dds_waitset_wait(waitset_.get(), triggered, 2, DDS_MSECS(200));
        if (stopping_) break;
        take();
    }
}

void ScanSubscriber::take() {
    for (;;) {
        // Null pointers ask DDS to lend its own buffers, which go back through dds_return_loan
        // once the batch is handled.
        void *samples[kTakeBatch] = {};
        dds_sample_info_t infos[kTakeBatch];
        const dds_return_t n = dds_take(reader_.get(), samples, infos, kTakeBatch, kTakeBatch);
        if (n <= 0) return;
        for (dds_return_t i = 0; i < n; ++i) {
            // A sample without data only reports a change of instance state, such as a writer
            // gone; it is not counted as received.
            if (!infos[i].valid_data) continue;
            const auto *record = static_cast<const RangeFinder_Scan *>(samples[i]);
            ReceivedRecord received{scanOf(*record), record->device != nullptr ? record->device : ""};
            cli::ArrivalCheck::Seen seen;
            std::string line;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                ++received_;
                seen = check_.check(received.scan, true, cli::wallClockSeconds());
                line = news_.note(seen, received.scan.sequence, check_, std::chrono::steady_clock::now());
            }
            // Called with the mutex released, so that the callback may itself call counts().
            if (!line.empty() && say_) say_(line);
            if (seen.verdict == cli::ArrivalCheck::Verdict::take) queue_.push(std::move(received));
        }
        dds_return_loan(reader_.get(), samples, n);
        // A short batch means the reader was drained: 40 waiting records come as 16, 16 and 8,
        // while 32 need a third, empty take.
        if (n < kTakeBatch) return;
    }
}

void ScanSubscriber::deliverLoop() {
    for (;;) {
        std::optional<ReceivedRecord> record = queue_.pop(std::chrono::milliseconds(200));
        if (stopping_) return;  // what is left goes with the subscriber
        // Runs without mutex_, so a slow consumer holds up neither the taker nor counts().
        if (record) consumer_(*record);
    }
}

SubscriberCounts ScanSubscriber::counts() const {
    std::lock_guard<std::mutex> lock(mutex_);
    SubscriberCounts c;
    c.received = received_;
    c.arrivals = check_.counts();
    c.droppedBehind = queue_.dropped();
    return c;
}

uint32_t ScanSubscriber::publishers() const {
    dds_subscription_matched_status_t status;
    if (dds_get_subscription_matched_status(reader_.get(), &status) != DDS_RETCODE_OK) return 0;
    return status.current_count;
}

}  // namespace rfdds

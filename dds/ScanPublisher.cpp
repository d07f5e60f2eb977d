/*
 * Turns each scan into two DDS samples, a ROS 2 LaserScan and the project's full record, and
 * writes them through two writers on one participant. The constructor sets up the participant and
 * writers; publish() then refills the same two message members for every scan, so one mutex covers
 * them and the counts.
 */
#include "ScanPublisher.h"

#include "LaserScanTypeHash.h"
#include "Names.h"

namespace rfdds {

namespace {

Entity makeWriter(const Entity &participant, const dds_topic_descriptor_t &type, const std::string &topicName,
                  const Delivery &delivery, const char *typeHash) {
    // The topic handle gets no Entity of its own: it is a child of the participant and is deleted
    // with it.
    const dds_entity_t topic = dds_create_topic(participant.get(), &type, topicName.c_str(), nullptr, nullptr);
    if (topic < 0) throw std::runtime_error("DDS topic " + topicName + ": " + dds_strretcode(topic));
    Qos qos;
    setEndpointQos(qos, delivery, typeHash);
    return Entity(dds_create_writer(participant.get(), topic, qos.get(), nullptr), "DDS writer");
}

// Reads 0 also when DDS cannot give the status.
uint32_t matchedReaders(const Entity &writer) {
    dds_publication_matched_status_t status;
    if (dds_get_publication_matched_status(writer.get(), &status) != DDS_RETCODE_OK) return 0;
    return status.current_count;
}

}  // namespace

ScanPublisher::ScanPublisher(const PublisherOptions &options, const cli::SensorParameters &sensor)
    : options_(options), sensor_(sensor) {
    // Both topic names are built first, so a refused name throws before the domain is joined.
    const std::string scanTopic = laserScanTopic(options.name);
    const std::string ownTopic = recordTopic(options.name);
    participant_ = makeParticipant(options.domain);
    laserScanWriter_ =
        makeWriter(participant_, sensor_msgs_msg_dds__LaserScan__desc, scanTopic, options.delivery, kLaserScanTypeHash);
    recordWriter_ = makeWriter(participant_, RangeFinder_Scan_desc, ownTopic, options.delivery, nullptr);
}

void ScanPublisher::publish(const cli::Scan &scan) {
    std::lock_guard<std::mutex> lock(mutex_);
    laserScan_.fill(scan, sensor_, options_.frameId);
    record_.fill(scan, options_.device);
    const dds_return_t a = dds_write(laserScanWriter_.get(), &laserScan_.sample());
    // Attempted even when the first write failed, so a scan counted as failed may still have gone
    // out on one topic.
    const dds_return_t b = dds_write(recordWriter_.get(), &record_.sample());
    if (a == DDS_RETCODE_OK && b == DDS_RETCODE_OK) {
        ++counts_.published;
    } else {
        ++counts_.failed;
    }
}

PublisherCounts ScanPublisher::counts() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return counts_;
}

uint32_t ScanPublisher::laserScanReaders() const { return matchedReaders(laserScanWriter_); }
uint32_t ScanPublisher::recordReaders() const { return matchedReaders(recordWriter_); }

}  // namespace rfdds

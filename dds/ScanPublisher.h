// Publishes a sensor's scans on DDS under a name: ROS 2's LaserScan on
// "rt/NAME" for any ROS 2 node, and the full record on "rangefinder/NAME"
// for `rangefinder subscribe --via dds`. No central process: subscribers
// find the publisher through DDS discovery, on this host or others.
#ifndef RANGEFINDER_DDS_SCANPUBLISHER_H
#define RANGEFINDER_DDS_SCANPUBLISHER_H

#include "Endpoints.h"
#include "Messages.h"

#include <cstdint>
#include <mutex>
#include <string>

namespace rfdds {

struct PublisherOptions {
    std::string name;  // "front", "lab/front"
    uint32_t domain = 0;
    std::string frameId = "laser";
    Delivery delivery;
    std::string device;  // named in every record
};

struct PublisherCounts {
    uint64_t published = 0;  // scans written on both topics
    uint64_t failed = 0;     // scans a write refused (a reliable reader that held the writer too long)
};

class ScanPublisher {
public:
    // Joins the domain and creates both writers; std::runtime_error when
    // DDS refuses, std::invalid_argument for a name ROS 2 refuses.
    ScanPublisher(const PublisherOptions &options, const cli::SensorParameters &sensor);
    ScanPublisher(const ScanPublisher &) = delete;
    ScanPublisher &operator=(const ScanPublisher &) = delete;

    // Writes the scan on both topics; never waits for a best-effort
    // reader, and for a reliable one at most 0.1 s.
    void publish(const cli::Scan &scan);
    PublisherCounts counts() const;
    // Readers matched now: of the LaserScan, of the record.
    uint32_t laserScanReaders() const;
    uint32_t recordReaders() const;

private:
    PublisherOptions options_;
    cli::SensorParameters sensor_;
    Entity participant_;
    Entity laserScanWriter_;
    Entity recordWriter_;
    LaserScanMessage laserScan_;
    RecordMessage record_;
    mutable std::mutex mutex_;
    PublisherCounts counts_;
};

}  // namespace rfdds

#endif

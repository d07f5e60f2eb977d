// A ROS 2-style consumer of LaserScan, built from the IDL beside it and
// nothing of the project's: it subscribes to a topic as a ROS 2 node with
// the sensor-data profile does, tells what discovery says of the writer
// (topic, type, QoS, user data), and prints every sample it takes, with the
// encapsulation of its serialized form; the bytes of the first sample go
// to a file for other decoders.
//
//   ros2_listener DOMAIN TOPIC COUNT SECONDS BYTESFILE
//
// Lines on the standard output:
//   participant USERDATA LEASE_SECONDS   (each other participant with user data)
//   writer TOPIC TYPE RELIABILITY DEPTH DURABILITY USERDATA
//   scan ENCAPSULATION SEC NANOSEC FRAME ANGLE_MIN ANGLE_MAX ANGLE_INCREMENT
//        TIME_INCREMENT SCAN_TIME RANGE_MIN RANGE_MAX N R0 ... RN-1 INTENSITIES
// Exit 0 after COUNT scans, 1 when SECONDS pass first.
#include "LaserScan.h"

#include <dds/dds.h>
#include <dds/ddsi/ddsi_serdata.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

const char *reliabilityName(dds_reliability_kind_t kind) {
    return kind == DDS_RELIABILITY_RELIABLE ? "reliable" : "best_effort";
}

const char *durabilityName(dds_durability_kind_t kind) {
    switch (kind) {
        case DDS_DURABILITY_VOLATILE: return "volatile";
        case DDS_DURABILITY_TRANSIENT_LOCAL: return "transient_local";
        default: return "other";
    }
}

// Prints the line unless it is among those seen, and adds it to them.
void printOnce(const std::string &line, std::vector<std::string> &seen) {
    if (std::find(seen.begin(), seen.end(), line) != seen.end()) return;
    seen.push_back(line);
    printf("%s\n", line.c_str());
}

// The writers of the topic that discovery knows so far, once each.
void reportWriters(dds_entity_t reader, const std::string &topic, std::vector<std::string> &seen) {
    void *samples[8] = {};
    dds_sample_info_t infos[8];
    const dds_return_t n = dds_take(reader, samples, infos, 8, 8);
    for (dds_return_t i = 0; i < n; ++i) {
        if (!infos[i].valid_data) continue;
        const auto *w = static_cast<const dds_builtintopic_endpoint_t *>(samples[i]);
        if (topic != w->topic_name) continue;
        dds_reliability_kind_t reliability = DDS_RELIABILITY_BEST_EFFORT;
        dds_duration_t blocking = 0;
        dds_history_kind_t history = DDS_HISTORY_KEEP_LAST;
        int32_t depth = 0;
        dds_durability_kind_t durability = DDS_DURABILITY_VOLATILE;
        void *userData = nullptr;
        size_t userSize = 0;
        dds_qget_reliability(w->qos, &reliability, &blocking);
        dds_qget_history(w->qos, &history, &depth);
        dds_qget_durability(w->qos, &durability);
        dds_qget_userdata(w->qos, &userData, &userSize);
        std::string user(static_cast<const char *>(userData), userSize);
        dds_free(userData);
        std::string line = std::string("writer ") + w->topic_name + " " + w->type_name + " " +
                           reliabilityName(reliability) + " " +
                           (history == DDS_HISTORY_KEEP_ALL ? std::string("all") : std::to_string(depth)) + " " +
                           durabilityName(durability) + " " + (user.empty() ? "-" : user);
        printOnce(line, seen);
    }
    if (n > 0) dds_return_loan(reader, samples, n);
}

// The other participants with user data (ROS 2's "enclave=/;"), once each.
void reportParticipants(dds_entity_t reader, std::vector<std::string> &seen) {
    void *samples[8] = {};
    dds_sample_info_t infos[8];
    const dds_return_t n = dds_take(reader, samples, infos, 8, 8);
    for (dds_return_t i = 0; i < n; ++i) {
        if (!infos[i].valid_data) continue;
        const auto *p = static_cast<const dds_builtintopic_participant_t *>(samples[i]);
        void *userData = nullptr;
        size_t userSize = 0;
        dds_liveliness_kind_t kind = DDS_LIVELINESS_AUTOMATIC;
        dds_duration_t lease = 0;
        dds_qget_userdata(p->qos, &userData, &userSize);
        dds_qget_liveliness(p->qos, &kind, &lease);
        std::string user(static_cast<const char *>(userData), userSize);
        dds_free(userData);
        if (user.empty()) continue;
        const std::string line = "participant " + user + " " + std::to_string(lease / DDS_NSECS_IN_SEC);
        printOnce(line, seen);
    }
    if (n > 0) dds_return_loan(reader, samples, n);
}

bool printScan(struct ddsi_serdata *data, FILE *bytesFile) {
    const uint32_t size = ddsi_serdata_size(data);
    std::vector<unsigned char> bytes(size);
    ddsi_serdata_to_ser(data, 0, size, bytes.data());
    if (bytesFile != nullptr) {
        fwrite(bytes.data(), 1, bytes.size(), bytesFile);
        fclose(bytesFile);
    }
    sensor_msgs_msg_dds__LaserScan_ scan;
    std::memset(&scan, 0, sizeof scan);
    if (!ddsi_serdata_to_sample(data, &scan, nullptr, nullptr)) return false;
    printf("scan %02x%02x %d %u %s %.9g %.9g %.9g %.9g %.9g %.9g %.9g %u", size > 1 ? bytes[0] : 0,
           size > 1 ? bytes[1] : 0, scan.header.stamp.sec, scan.header.stamp.nanosec, scan.header.frame_id,
           scan.angle_min, scan.angle_max, scan.angle_increment, scan.time_increment, scan.scan_time, scan.range_min,
           scan.range_max, scan.ranges._length);
    for (uint32_t i = 0; i < scan.ranges._length; ++i) printf(" %.9g", scan.ranges._buffer[i]);
    printf(" %u\n", scan.intensities._length);
    fflush(stdout);
    dds_sample_free(&scan, &sensor_msgs_msg_dds__LaserScan__desc, DDS_FREE_CONTENTS);
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 6) {
        fprintf(stderr, "usage: ros2_listener DOMAIN TOPIC COUNT SECONDS BYTESFILE\n");
        return 2;
    }
    const dds_domainid_t domain = static_cast<dds_domainid_t>(std::atoi(argv[1]));
    const std::string topicName = argv[2];
    const int count = std::atoi(argv[3]);
    const auto deadline = Clock::now() + std::chrono::seconds(std::atoi(argv[4]));
    FILE *bytesFile = fopen(argv[5], "wb");
    if (bytesFile == nullptr) {
        perror(argv[5]);
        return 2;
    }

    const dds_entity_t participant = dds_create_participant(domain, nullptr, nullptr);
    if (participant < 0) {
        fprintf(stderr, "participant: %s\n", dds_strretcode(participant));
        return 2;
    }
    const dds_entity_t topic =
        dds_create_topic(participant, &sensor_msgs_msg_dds__LaserScan__desc, topicName.c_str(), nullptr, nullptr);
    dds_qos_t *qos = dds_create_qos();
    dds_qset_reliability(qos, DDS_RELIABILITY_BEST_EFFORT, 0);
    dds_qset_history(qos, DDS_HISTORY_KEEP_LAST, 5);
    const dds_entity_t reader = dds_create_reader(participant, topic, qos, nullptr);
    dds_delete_qos(qos);
    const dds_entity_t writers = dds_create_reader(participant, DDS_BUILTIN_TOPIC_DCPSPUBLICATION, nullptr, nullptr);
    const dds_entity_t participants =
        dds_create_reader(participant, DDS_BUILTIN_TOPIC_DCPSPARTICIPANT, nullptr, nullptr);
    if (topic < 0 || reader < 0 || writers < 0 || participants < 0) {
        fprintf(stderr, "topic or readers refused\n");
        dds_delete(participant);
        return 2;
    }

    std::vector<std::string> seen, seenParticipants;
    int taken = 0;
    while (taken < count && Clock::now() < deadline) {
        reportParticipants(participants, seenParticipants);
        reportWriters(writers, topicName, seen);
        struct ddsi_serdata *data = nullptr;
        dds_sample_info_t info;
        const dds_return_t n = dds_takecdr(reader, &data, 1, &info, DDS_ANY_STATE);
        if (n <= 0) {
            dds_sleepfor(DDS_MSECS(5));
            continue;
        }
        if (info.valid_data) {
            if (!printScan(data, taken == 0 ? bytesFile : nullptr)) fprintf(stderr, "a sample did not decode\n");
            ++taken;
        }
        ddsi_serdata_unref(data);
    }
    if (taken == 0) fclose(bytesFile);
    dds_delete(participant);
    return taken >= count ? 0 : 1;
}

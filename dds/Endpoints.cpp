/*
 * Picks the DDS domain, creates the participant and fills in the endpoint QoS, so that both ends
 * of a topic can take their settings from one place.
 */
#include "Endpoints.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace rfdds {

uint32_t defaultDomain() {
    const char *text = std::getenv("ROS_DOMAIN_ID");
    if (text == nullptr || *text == '\0') return 0;
    char *end = nullptr;
    const long domain = std::strtol(text, &end, 10);
    // Text after the number, as in "5x", gives 0; so does an overflowing number, which strtol
    // clamps to a limit of long, outside the range.
    if (*end != '\0' || domain < 0 || domain > 232) return 0;
    return static_cast<uint32_t>(domain);
}

Entity makeParticipant(uint32_t domain) {
    Qos qos;
    static const char enclave[] = "enclave=/;";
    dds_qset_userdata(qos.get(), enclave, std::strlen(enclave));
    dds_qset_liveliness(qos.get(), DDS_LIVELINESS_AUTOMATIC, DDS_SECS(kParticipantLeaseSeconds));
    // If creation fails, Entity's constructor throws and the QoS is still released.
    return Entity(dds_create_participant(domain, qos.get(), nullptr), "DDS participant");
}

void setEndpointQos(const Qos &qos, const Delivery &delivery, const char *typeHash) {
    if (delivery.reliable) {
        // The 100 ms bound how long a reliable write may block.
        dds_qset_reliability(qos.get(), DDS_RELIABILITY_RELIABLE, DDS_MSECS(100));
    } else {
        dds_qset_reliability(qos.get(), DDS_RELIABILITY_BEST_EFFORT, 0);
    }
    dds_qset_history(qos.get(), DDS_HISTORY_KEEP_LAST, kHistoryDepth);
    dds_qset_durability(qos.get(), DDS_DURABILITY_VOLATILE);
    const dds_data_representation_id_t xcdr1 = DDS_DATA_REPRESENTATION_XCDR1;
    dds_qset_data_representation(qos.get(), 1, &xcdr1);
    if (typeHash != nullptr) {
        const std::string userData = std::string("typehash=") + typeHash + ";";
        dds_qset_userdata(qos.get(), userData.data(), userData.size());
    }
}

}  // namespace rfdds

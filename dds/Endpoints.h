// The participant, topics and QoS that publisher and subscriber share.
#ifndef RANGEFINDER_DDS_ENDPOINTS_H
#define RANGEFINDER_DDS_ENDPOINTS_H

#include "Entity.h"

#include <cstdint>
#include <string>

namespace rfdds {

// How scans travel: ROS 2's sensor-data profile (best effort, the last 5
// kept, volatile) unless reliable; always XCDR1, as ROS 2 sends.
struct Delivery {
    bool reliable = false;
};
constexpr int kHistoryDepth = 5;
// How long peers keep a participant they no longer hear: past a partition of
// this length, scans flow again at once on the heal; after a longer one, once
// discovery has found the peer anew.
constexpr int kParticipantLeaseSeconds = 60;

// The DDS domain to join when none is given: ROS_DOMAIN_ID where it is set
// to a domain (0 to 232), else 0, as ROS 2 does.
uint32_t defaultDomain();

// A participant in the domain, with ROS 2's participant user data
// ("enclave=/;"), so ROS 2 tools see an ordinary peer.
Entity makeParticipant(uint32_t domain);

// The endpoint QoS for a delivery, with ROS 2's user data for a type hash
// ("typehash=RIHS01_...;") where one is given.
void setEndpointQos(const Qos &qos, const Delivery &delivery, const char *typeHash);

}  // namespace rfdds

#endif

// Scans into and out of the CORBA::Any of an event.
//
// A Laserdata holds value i of the scan in slot i: x (ahead) and y (left)
// in metres, both 0 for an error code and in every slot beyond the scan's
// values; values beyond its 720 slots are left out. It carries no steps, so
// a receiver places the slots by a layout of its own.
#ifndef RANGEFINDER_SERVICES_SCANEVENT_H
#define RANGEFINDER_SERVICES_SCANEVENT_H

#include "EventType.h"

#include <Scan.h>

#include <omniORB4/CORBA.h>

#include <optional>

namespace services {

// Where the slots of a Laserdata lie: slot i is the value of step
// first + i * group, for `count` slots.
struct LaserdataLayout {
    int first = 44;
    int group = 1;
    int count = 682;
};

struct ReceivedScan {
    EventType type = EventType::Scan;
    cli::Scan scan;  // from a Laserdata: ranges from x and y (0 for an empty slot), no sequence
    // A Laserdata's own steps: the first step and the grouping that the
    // angles of its slots' x and y show (the sender put value i at the
    // angle of step first + i * group). -1 and 0 when fewer than two slots
    // hold a value, or their angles fit no such layout.
    int slotFirst = -1;
    int slotGroup = 0;
};

void putScan(CORBA::Any &any, const cli::Scan &scan, EventType type);

// Nothing if the Any holds neither event type.
std::optional<ReceivedScan> takeScan(const CORBA::Any &any, const LaserdataLayout &layout);

// Seconds since the Epoch and back; nanoseconds are rounded.
double secondsOf(unsigned long sec, unsigned long nsec);

}  // namespace services

#endif

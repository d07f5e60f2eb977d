// The event types on the wire; the scan they carry is the acquisition
// layer's (Scan.h), whichever the type.
#ifndef RANGEFINDER_SERVICES_EVENTTYPE_H
#define RANGEFINDER_SERVICES_EVENTTYPE_H

namespace services {

// The two event types a publisher sends.
enum class EventType {
    Scan,       // RangeFinder::Scan: everything a cli::Scan holds but its index and monotonic arrival
    Laserdata,  // Laserdata: x and y in metres, the host time in tm
};

}  // namespace services

#endif

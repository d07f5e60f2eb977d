/*
 * Converts a scan to one of two event types inside a CORBA Any, and back. The rich event keeps
 * steps and raw ranges, so reading it is mostly copying. The point event keeps only coordinates:
 * its ranges are recomputed from them and placed by the receiver's layout, while the steps its
 * angles imply are worked out separately and reported beside the scan. Sending allocates an event
 * that the Any then owns; receiving copies out of an event the Any still owns.
 */
#include "ScanEvent.h"

#include <LaserStub.h>
#include <RangeScanStub.h>
#include <scip.h>

#include <cmath>
#include <tuple>
#include <utility>

namespace services {

namespace {

constexpr int kLaserdataSlots = 720;

RTC::Time timeOf(double seconds) {
    RTC::Time t;
    double whole = std::floor(seconds);
    long nsec = std::lround((seconds - whole) * 1e9);
    // Rounding can fill the second: 12.9999999999 gives 1000000000 ns, which is carried to 13 s
    // and 0 ns, as nsec has to stay below a full second.
    if (nsec >= 1000000000) {
        whole += 1;
        nsec -= 1000000000;
    }
    t.sec = static_cast<CORBA::ULong>(whole);
    t.nsec = static_cast<CORBA::ULong>(nsec);
    return t;
}

// The step of a scan's last value.
int lastStepOf(const cli::Scan &scan) {
    return scan.ranges.empty() ? scan.first : scan.first + (static_cast<int>(scan.ranges.size()) - 1) * scan.group;
}

RangeFinder::Scan *richScan(const cli::Scan &scan) {
    auto *event = new RangeFinder::Scan;
    event->device = scan.device.c_str();
    event->protocol = static_cast<CORBA::UShort>(scan.protocol);
    event->chars = static_cast<CORBA::UShort>(scan.chars);
    event->sequenceNumber = scan.sequence;
    event->firstStep = static_cast<CORBA::ULong>(scan.first);
    event->grouping = static_cast<CORBA::ULong>(scan.group);
    event->firstAngle = step2rad(scan.first);
    // Taken as a difference, so that the angle of step 0 drops out.
    event->angleIncrement = step2rad(scan.first + scan.group) - step2rad(scan.first);
    const CORBA::ULong count = static_cast<CORBA::ULong>(scan.ranges.size());
    event->ranges.length(count);
    event->errorCodes.length(count);
    for (CORBA::ULong i = 0; i < count; ++i) {
        event->ranges[i] = scan.ranges[i];
        event->errorCodes[i] = scan.ranges[i] < SCIP_RANGE_ERROR_BELOW;
    }
    event->sensorTime = scan.sensorTime;
    event->hostTime = timeOf(scan.hostTime);
    event->arrivalTime = timeOf(scan.arrivalTime);
    return event;
}

Laserdata *laserdata(const cli::Scan &scan) {
    auto *event = new Laserdata;
    event->tm = timeOf(scan.hostTime);
    const int count = static_cast<int>(scan.ranges.size());
    // Runs over all the slots, not just those with a value, so that the rest are written as 0. An
    // error code leaves the same 0, 0, and a receiver cannot tell it from an empty slot.
    for (int i = 0; i < kLaserdataSlots; ++i) {
        double x = 0, y = 0;
        if (i < count && scan.ranges[i] >= SCIP_RANGE_ERROR_BELOW) {
            const double angle = step2rad(id2step(scan.first, scan.group, i));
            x = scan.ranges[i] / 1000.0 * std::cos(angle);
            y = scan.ranges[i] / 1000.0 * std::sin(angle);
        }
        event->data.scan_x[i] = x;
        event->data.scan_y[i] = y;
    }
    return event;
}

cli::Scan fromRich(const RangeFinder::Scan &event) {
    cli::Scan scan;
    scan.device = event.device.in();
    scan.protocol = event.protocol;
    scan.chars = event.chars;
    scan.sequence = event.sequenceNumber;
    scan.first = static_cast<int>(event.firstStep);
    scan.group = static_cast<int>(event.grouping);
    // firstAngle, angleIncrement and errorCodes are not read back, since they follow from the
    // steps and ranges.
    scan.ranges.assign(event.ranges.get_buffer(), event.ranges.get_buffer() + event.ranges.length());
    scan.last = lastStepOf(scan);
    scan.sensorTime = event.sensorTime;
    scan.hostTime = secondsOf(event.hostTime.sec, event.hostTime.nsec);
    scan.arrivalTime = secondsOf(event.arrivalTime.sec, event.arrivalTime.nsec);
    return scan;
}

cli::Scan fromLaserdata(const Laserdata &event, const LaserdataLayout &layout) {
    cli::Scan scan;
    scan.protocol = 0;
    scan.chars = 0;
    scan.first = layout.first;
    scan.group = layout.group;
    const int count = layout.count < kLaserdataSlots ? layout.count : kLaserdataSlots;
    scan.ranges.resize(count > 0 ? count : 0);
    // The distance from the origin in millimetres: x 0.6 and y 0.8 give 1000. A negative layout
    // count skips the loop and leaves no ranges.
    for (int i = 0; i < count; ++i)
        scan.ranges[i] = static_cast<int>(std::lround(std::hypot(event.data.scan_x[i], event.data.scan_y[i]) * 1000.0));
    scan.last = lastStepOf(scan);
    scan.hostTime = secondsOf(event.tm.sec, event.tm.nsec);
    return scan;
}

// The step whose angle is that of the point (x, y), 0 to 1023.
int stepAt(double x, double y) {
    const double perStep = step2rad(1) - step2rad(0);
    const long step = std::lround(std::atan2(y, x) / perStep) - std::lround(step2rad(0) / perStep);
    // The remainder of a negative number is negative in C++, hence the second one: -3 becomes
    // 1021.
    return static_cast<int>(((step % 1024) + 1024) % 1024);
}

// Where the slots of a Laserdata lie by their own angles; {-1, 0} where two
// slots with a value do not show it.
std::pair<int, int> slotSteps(const Laserdata &event) {
    int firstSlot = -1, lastSlot = -1, firstStep = 0, lastStep = 0;
    for (int i = 0; i < kLaserdataSlots; ++i) {
        const double x = event.data.scan_x[i], y = event.data.scan_y[i];
        if (x == 0 && y == 0) continue;
        const int step = stepAt(x, y);
        if (firstSlot < 0) {
            firstSlot = i;
            firstStep = step;
        } else {
            lastSlot = i;
            lastStep = step;
        }
    }
    // Only the outermost two slots with a value are compared. With fewer than two, lastSlot is
    // still -1 and the test ends before the division; otherwise the divisor is at least 1.
    if (lastSlot < 0 || (lastStep - firstStep) % (lastSlot - firstSlot) != 0) return {-1, 0};
    const int group = (lastStep - firstStep) / (lastSlot - firstSlot);
    // Counts back to slot 0: slot 10 at step 64 and slot 110 at step 264 give a group of 2 and a
    // first step of 44.
    const int first = firstStep - firstSlot * group;
    // Steps that fall from the first slot to the last, as when a scan passes from step 1023 to 0,
    // end here as well.
    if (group < 1 || first < 0) return {-1, 0};
    return {first, group};
}

}  // namespace

// Around 1.7e9 seconds a double resolves about 0.24 microseconds, so single nanoseconds do not
// survive the way there and back.
double secondsOf(unsigned long sec, unsigned long nsec) { return sec + nsec / 1e9; }

void putScan(CORBA::Any &any, const cli::Scan &scan, EventType type) {
    if (type == EventType::Laserdata)
        any <<= laserdata(scan);  // the Any takes ownership
    else
        any <<= richScan(scan);
}

std::optional<ReceivedScan> takeScan(const CORBA::Any &any, const LaserdataLayout &layout) {
    const RangeFinder::Scan *rich = nullptr;
    // Extraction fails for another type, so the two are tried in turn. The pointer refers to
    // memory of the Any: it must not be deleted.
    if (any >>= rich) return ReceivedScan{EventType::Scan, fromRich(*rich)};
    const Laserdata *points = nullptr;
    if (any >>= points) {
        ReceivedScan received{EventType::Laserdata, fromLaserdata(*points, layout)};
        std::tie(received.slotFirst, received.slotGroup) = slotSteps(*points);
        return received;
    }
    return std::nullopt;
}

}  // namespace services

/*
 * Converts scans into the two DDS samples, and a received record back into a scan. Each fill()
 * first stores strings and values in the message's own members, then points the sample at them, so
 * nothing may resize those members while the sample is in use. Times pass through one splitting
 * helper in both directions of sign, with the record's clamped at zero.
 */
#include "Messages.h"

#include <LaserScanFields.h>

#include <scip.h>

#include <cmath>
#include <cstring>

namespace rfdds {

namespace {

double valueAngle(const cli::Scan &scan, int position) { return step2rad(id2step(scan.first, scan.group, position)); }

// Splits seconds into whole seconds and nanoseconds below 10^9, rounded
// to the nearest nanosecond.
void split(double seconds, long long &whole, unsigned long &nanos) {
    // Floor, not truncation, keeps the nanoseconds non-negative: -0.25 s becomes -1 s and
    // 750000000 ns.
    whole = static_cast<long long>(std::floor(seconds));
    long long n = std::llround((seconds - static_cast<double>(whole)) * 1e9);
    // Rounding can reach a full second: 1.9999999999 gives 1 s and 1000000000 ns, carried here to
    // 2 s and 0 ns.
    if (n >= 1000000000LL) {
        ++whole;
        n -= 1000000000LL;
    }
    nanos = static_cast<unsigned long>(n);
}

}  // namespace

builtin_interfaces_msg_dds__Time_ rosTime(double seconds) {
    long long whole = 0;
    unsigned long nanos = 0;
    split(seconds, whole, nanos);
    builtin_interfaces_msg_dds__Time_ t;
    t.sec = static_cast<int32_t>(whole);
    t.nanosec = static_cast<uint32_t>(nanos);
    return t;
}

struct RTC_Time recordTime(double seconds) {
    long long whole = 0;
    unsigned long nanos = 0;
    // The seconds are stored unsigned, so a time before the Epoch becomes 0 instead of wrapping.
    split(seconds < 0 ? 0 : seconds, whole, nanos);
    struct RTC_Time t;
    t.sec = static_cast<uint32_t>(whole);
    t.nsec = static_cast<uint32_t>(nanos);
    return t;
}

// A double near 1.7e9 seconds resolves about 0.24 microseconds, so present-day times do not come
// back exact to the nanosecond.
double secondsOf(const struct RTC_Time &time) { return time.sec + time.nsec * 1e-9; }

LaserScanMessage::LaserScanMessage() { std::memset(&sample_, 0, sizeof sample_); }

void LaserScanMessage::fill(const cli::Scan &scan, const cli::SensorParameters &sensor, const std::string &frameId) {
    const cli::LaserScanFields fields = cli::laserScanFields(scan, sensor);
    cli::rangesInMetres(scan, fields, ranges_);
    frameId_ = frameId;

    sample_.header.stamp = rosTime(scan.hostTime);
    sample_.header.frame_id = const_cast<char *>(frameId_.c_str());
    cli::setLaserScanFields(sample_, fields);
    sample_.ranges._buffer = ranges_.data();
    sample_.ranges._length = sample_.ranges._maximum = static_cast<uint32_t>(ranges_.size());
    // The vector owns the buffer; false keeps the DDS sample-freeing code from releasing it.
    sample_.ranges._release = false;
    sample_.intensities = {};
}

RecordMessage::RecordMessage() { std::memset(&sample_, 0, sizeof sample_); }

void RecordMessage::fill(const cli::Scan &scan, const std::string &device) {
    device_ = device;
    ranges_.assign(scan.ranges.begin(), scan.ranges.end());
    errorCodes_.resize(ranges_.size());
    // Flags the values that are error codes, not distances; the raw value stays in ranges at the
    // same index.
    for (size_t i = 0; i < ranges_.size(); ++i) errorCodes_[i] = ranges_[i] < SCIP_RANGE_ERROR_BELOW ? 1 : 0;

    sample_.device = const_cast<char *>(device_.c_str());
    sample_.protocol = static_cast<uint16_t>(scan.protocol);
    sample_.chars = static_cast<uint16_t>(scan.chars);
    sample_.sequenceNumber = scan.sequence;
    sample_.firstStep = static_cast<uint32_t>(scan.first);
    sample_.grouping = static_cast<uint32_t>(scan.group);
    sample_.firstAngle = valueAngle(scan, 0);
    // Computed from positions 0 and 1, not from the values, so a scan with fewer than two ranges
    // still gets an increment.
    sample_.angleIncrement = valueAngle(scan, 1) - valueAngle(scan, 0);
    sample_.ranges._buffer = ranges_.data();
    sample_.ranges._length = sample_.ranges._maximum = static_cast<uint32_t>(ranges_.size());
    sample_.ranges._release = false;
    static_assert(sizeof(bool) == sizeof(uint8_t), "the generated flag sequence holds one-byte bools");
    sample_.errorCodes._buffer = reinterpret_cast<bool *>(errorCodes_.data());
    sample_.errorCodes._length = sample_.errorCodes._maximum = static_cast<uint32_t>(errorCodes_.size());
    sample_.errorCodes._release = false;
    sample_.sensorTime = scan.sensorTime;
    sample_.hostTime = recordTime(scan.hostTime);
    sample_.arrivalTime = recordTime(scan.arrivalTime);
}

cli::Scan scanOf(const RangeFinder_Scan &record) {
    cli::Scan scan;
    scan.protocol = record.protocol;
    scan.chars = record.chars;
    scan.sequence = record.sequenceNumber;
    scan.first = static_cast<int>(record.firstStep);
    scan.group = static_cast<int>(record.grouping);
    scan.ranges.assign(record.ranges._buffer, record.ranges._buffer + record.ranges._length);
    const int count = static_cast<int>(scan.ranges.size());
    // The record carries no last step, so it is derived from the number of values: the step of the
    // final one, or the first step when there are none.
    scan.last = count > 0 ? id2step(scan.first, scan.group, count - 1) : scan.first;
    scan.sensorTime = record.sensorTime;
    scan.hostTime = secondsOf(record.hostTime);
    scan.arrivalTime = secondsOf(record.arrivalTime);
    return scan;
}

}  // namespace rfdds

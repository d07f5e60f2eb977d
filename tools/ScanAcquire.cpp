#include "ScanAcquire.h"

#include "Console.h"
#include "Errors.h"

#include <cstdlib>
#include <memory>
#include <string>
#include <sys/time.h>

namespace cli {

namespace {

double hostNow() {
    timeval now;
    gettimeofday(&now, nullptr);
    return now.tv_sec + now.tv_usec / 1e6;
}

// The laser is on for as long as one lives.
class LaserOn {
public:
    explicit LaserOn(tPort *port) : port_(port) {
        int result = port_->version == 1 ? scip1SwitchLaser(port_, 1) : scip2StartStoringScan(port_);
        if (result != 0)
            throw SensorError("the sensor did not turn its laser on (result " + std::to_string(result) + ")");
    }
    ~LaserOn() {
        int result = port_->version == 1 ? scip1SwitchLaser(port_, 0) : scip2StopStoringScan(port_);
        if (result != 0) note("the sensor did not turn its laser off (result %d)", result);
    }
    LaserOn(const LaserOn &) = delete;
    LaserOn &operator=(const LaserOn &) = delete;

private:
    tPort *port_;
};

Scan emptyScan(const SensorLink &link, const ScanRequest &request, int index) {
    Scan scan;
    scan.index = index;
    scan.protocol = link.version();
    scan.first = request.first;
    scan.last = request.last;
    scan.group = request.group;
    scan.chars = link.version() == 1 ? 2 : request.chars;
    return scan;
}

// The library's arrays, released by the function that belongs to each.
struct FreeValues {
    void operator()(int *values) const { free(values); }
};
struct FreeScip1Values {
    void operator()(int *values) const { scip1FreeScan(values); }
};
struct FreeMeasurement {
    int scans;
    void operator()(int **values) const { scip2FreeScan(values, scans); }
};

SensorError scanFailed(int index) {
    return SensorError("scan " + std::to_string(index) + " failed (see the sensor's report above)");
}

std::vector<Scan> scip1Scans(SensorLink &link, const ScanRequest &request) {
    std::vector<Scan> scans;
    for (int i = 0; i < request.count; ++i) {
        int count = 0;
        std::unique_ptr<int, FreeScip1Values> values(
            scip1GetScan(link.port(), request.first, request.last, request.group, &count));
        if (!values) throw scanFailed(i);
        Scan scan = emptyScan(link, request, i);
        scan.hostTime = hostNow();
        scan.ranges.assign(values.get(), values.get() + count);
        scans.push_back(std::move(scan));
    }
    return scans;
}

EncType_t encoding(int chars) { return chars == 2 ? ENC_2CHAR : ENC_3CHAR; }

std::vector<Scan> scip2SingleScan(SensorLink &link, const ScanRequest &request) {
    int count = 0;
    std::unique_ptr<int, FreeValues> values(scip2GetScan(
        link.port(), request.first, request.last, request.group, encoding(request.chars), &count));
    if (!values) throw scanFailed(0);
    Scan scan = emptyScan(link, request, 0);
    scan.hostTime = hostNow();
    scan.ranges.assign(values.get(), values.get() + count);
    return {scan};
}

std::vector<Scan> scip2Measurement(SensorLink &link, const ScanRequest &request) {
    int count = 0;
    std::unique_ptr<int *, FreeMeasurement> values(
        scip2MeasureScan(link.port(), request.first, request.last, request.group, 0,
                         request.count, encoding(request.chars), &count),
        FreeMeasurement{request.count});
    if (!values) throw SensorError("the measurement failed (see the sensor's report above)");
    // The library hands the whole measurement back at once, so every scan
    // carries the time at which the measurement ended.
    double arrived = hostNow();
    std::vector<Scan> scans;
    for (int i = 0; i < request.count; ++i) {
        Scan scan = emptyScan(link, request, i);
        scan.hostTime = arrived;
        scan.ranges.assign(values.get()[i], values.get()[i] + count);
        scans.push_back(std::move(scan));
    }
    return scans;
}

}  // namespace

std::vector<Scan> acquireScans(SensorLink &link, const ScanRequest &request) {
    if (link.version() == 1 && request.chars != 2)
        note("the sensor speaks SCIP1, which sends 2 characters a value (ranges up to 4095 mm)");
    LaserOn laser(link.port());
    if (link.version() == 1) return scip1Scans(link, request);
    if (request.count == 1) return scip2SingleScan(link, request);
    return scip2Measurement(link, request);
}

}  // namespace cli

// scan_to_laserdata: takes one scan, turns it into a Laserdata record (x and
// y of up to 720 values in metres, the host time as its time stamp) and puts
// it into a CORBA::Any, as a middleware component would before sending it.
// Usage: scan_to_laserdata DEVICE
#include <LaserStub.h>
#include <scip.h>

#include <sys/time.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

const int kFirst = 44, kLast = 725, kGroup = 1;
const int kMaxValues = 720;  // what a Laserdata holds

struct ClosePort {
    void operator()(tPort *port) const { closePort(port); }
};
struct FreeRanges {
    void operator()(int *ranges) const { free(ranges); }
};

Laserdata toLaserdata(const int *ranges, int count, const timeval &taken) {
    Laserdata record;
    record.tm.sec = static_cast<CORBA::ULong>(taken.tv_sec);
    record.tm.nsec = static_cast<CORBA::ULong>(taken.tv_usec * 1000);
    for (int i = 0; i < kMaxValues; ++i) {
        double x = 0, y = 0;
        if (i < count && ranges[i] >= SCIP_RANGE_ERROR_BELOW) {  // below it: the sensor's error codes
            double angle = step2rad(id2step(kFirst, kGroup, i));
            x = ranges[i] / 1000.0 * std::cos(angle);
            y = ranges[i] / 1000.0 * std::sin(angle);
        }
        record.data.scan_x[i] = x;
        record.data.scan_y[i] = y;
    }
    return record;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DEVICE\n", argv[0]);
        return 2;
    }
    std::unique_ptr<tPort, ClosePort> port(scipConnect(argv[1]));  // SCIP 2.0 only
    if (!port || scip2StartStoringScan(port.get()) != 0) {
        std::fprintf(stderr, "no SCIP2 sensor ready on %s\n", argv[1]);
        return 1;
    }
    int count = 0;
    std::unique_ptr<int, FreeRanges> ranges(scip2GetScan(port.get(), kFirst, kLast, kGroup, ENC_3CHAR, &count));
    timeval taken;
    gettimeofday(&taken, nullptr);
    scip2StopStoringScan(port.get());
    if (!ranges) {
        std::fprintf(stderr, "the scan failed\n");
        return 1;
    }

    CORBA::Any any;
    any <<= toLaserdata(ranges.get(), count, taken);

    const Laserdata *carried = nullptr;
    if (!(any >>= carried)) {
        std::fprintf(stderr, "the Any does not hold a Laserdata\n");
        return 1;
    }
    std::printf("Laserdata at %lu.%09lu s: first point x=%.3f m y=%.3f m, straight ahead x=%.3f m\n",
                static_cast<unsigned long>(carried->tm.sec), static_cast<unsigned long>(carried->tm.nsec),
                carried->data.scan_x[0], carried->data.scan_y[0], carried->data.scan_x[384 - kFirst]);
    return 0;
}

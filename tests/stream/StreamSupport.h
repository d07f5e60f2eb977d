// Shared by the stream tests: a simulated sensor that streams, and the
// scans a stream read.
#ifndef RANGEFINDER_TESTS_STREAM_SUPPORT_H
#define RANGEFINDER_TESTS_STREAM_SUPPORT_H

#include "ConsoleCapture.h"
#include "SimLink.h"
#include "scip.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace streamtest {

constexpr int kFirst = 44, kLast = 725;

// A SCIP2 (or SCIP1) sensor that streams on a measurement of 0 scans.
inline sim::Config streamingSensor(int protocol = 2) {
    sim::Config config;
    config.protocol = protocol;
    config.endlessOnZeroScans = true;
    return config;
}

// What one scipStreamRead() gave.
struct Read {
    int result;
    scipScan scan;
    std::vector<int> values;  // copied, since the scan's values do not outlive the next read
    std::string reason;
};

inline Read readOne(scipStream *stream) {
    Read r;
    r.result = scipStreamRead(stream, &r.scan);
    if (r.result == SCIP_STREAM_SCAN) r.values = testlink::toVector(r.scan.values, r.scan.count);
    if (r.result != SCIP_STREAM_SCAN) r.reason = scipStreamLostReason(stream);
    r.scan.values = nullptr;
    return r;
}

// Reads n results, or fewer if the stream ends.
inline std::vector<Read> readMany(scipStream *stream, int n) {
    std::vector<Read> reads;
    for (int k = 0; k < n; ++k) {
        reads.push_back(readOne(stream));
        if (reads.back().result == SCIP_STREAM_ENDED) break;
    }
    return reads;
}

// Stops a stream with its console lines kept from the test's own output.
inline int stopQuietly(scipStream *stream) {
    testsupport::ConsoleCapture console;
    return scipStreamStop(stream);
}

}  // namespace streamtest

#endif

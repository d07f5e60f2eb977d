// A sensor that answers late: the call that gave up on the reply must not
// leave it on the line, or the next call takes it for its own.
#include "CallCost.h"
#include "SimLink.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using testlink::SimLink;
using testlink::toVector;

namespace {

constexpr int kFirst = 0, kLast = 768;

// Two scans told apart by every value: the sensor serves them in turn.
sim::RecordedScan flatScan(int range) {
    sim::RecordedScan scan;
    for (int step = kFirst; step <= kLast; ++step) scan.values.push_back({step, range});
    return scan;
}

sim::Config twoScenes() {
    sim::Config config;
    config.replay = {flatScan(1000), flatScan(2000)};
    return config;
}

struct LateCase {
    const char *name;
    size_t pauseBefore;  // reply line before which the sensor falls silent for 600 ms
    const char *err;     // what the first call says
};

}  // namespace

TEST(LateReply, IsDrainedSoTheNextCallGetsItsOwn) {
    const LateCase cases[] = {
        {"late echo", 0, "NO ECHO BACK\n"},
        {"late status", 1, "NO STATUS\n"},
        {"late time stamp", 2, "NO TIME-STAMP\n"},
    };
    for (const LateCase &c : cases) {
        SCOPED_TRACE(c.name);
        SimLink link(twoScenes());
        ASSERT_EQ(scip2StartStoringScan(link.port), 0);
        link.sensor.inject("GD", sim::faults::insertLines(c.pauseBefore, {sim::kPause}));
        int count = 0;
        int *late = nullptr;
        {
            testsupport::ConsoleCapture console;
            late = scip2GetScan(link.port, kFirst, kLast, 1, ENC_3CHAR, &count);
            console.finish();
            EXPECT_EQ(console.err(), c.err);
        }
        EXPECT_EQ(late, nullptr);
        free(late);
        int *next = nullptr;
        robust::quietly([&] { next = scip2GetScan(link.port, kFirst, kLast, 1, ENC_3CHAR, &count); });
        ASSERT_NE(next, nullptr) << "the late reply was taken for the next one";
        EXPECT_EQ(toVector(next, count), std::vector<int>(static_cast<size_t>(kLast - kFirst + 1), 2000))
            << "the next call returned the late reply's values";
        free(next);
    }
}

// The sensor resets itself while it measures: the measurement fails within a
// bounded wait, releases everything, and a reconnect finds the sensor again.
#include "CallCost.h"
#include "SimLink.h"

#include <gtest/gtest.h>

using robust::expectIdleBoundedWait;
using robust::measureCall;
using testlink::onReply;
using testlink::SimLink;

TEST(SensorReset, MidMeasurementFailsBounded) {
    struct Case {
        const char *name;
        sim::Fault fault;
    };
    // A freshly booted sensor has forgotten the measurement: where a block
    // belonged there is at most a stray empty line, then silence; or the
    // reset drops the line altogether.
    const Case cases[] = {
        {"block replaced by what a booted sensor sends", sim::faults::replace({"\n", sim::kPause})},
        {"block cut, then silence", sim::faults::chain({sim::faults::keepLines(5), sim::faults::insertLines(5, {sim::kPause})})},
        {"line dropped by the reset", sim::faults::unplugAfter(2)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SimLink link;
        // The last of three blocks is the one the reset replaces, so that
        // nothing follows it.
        link.sensor.inject("MD", onReply(3, c.fault), -1);
        int count = 0;
        int **scans = nullptr;
        expectIdleBoundedWait(
            measureCall([&] { scans = scip2MeasureScan(link.port, 0, 768, 1, 0, 3, ENC_3CHAR, &count); }));
        EXPECT_EQ(scans, nullptr);
        EXPECT_EQ(link.port->state, STATE_MEASURING);
        scip2FreeScan(scans, 3);
        int closed = -1;
        robust::quietly([&] { closed = closePort(link.port); });
        EXPECT_EQ(closed, 0);
        link.port = nullptr;
    }
}

// The cable pulled at the worst moments: every call fails, soon, asleep
// rather than spinning, and the handle still closes.
#include "CallCost.h"
#include "SimLink.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

using robust::expectIdleBoundedWait;
using robust::measureCall;
using testlink::onReply;
using testlink::SimLink;

namespace {

struct UnplugCase {
    const char *name;
    const char *prefix;  // the command whose reply is cut by the unplug
    sim::Fault fault;
    std::function<bool(tPort *)> callFails;  // true when the call reported a failure
};

}  // namespace

TEST(Unplug, EveryCallFailsWithoutSpinningAndTheHandleCloses) {
    const UnplugCase cases[] = {
        {"before the echo", "VV", sim::faults::unplugAfter(0),
         [](tPort *port) { return scip2ShowVersion(port) != 0; }},
        {"after the echo", "II", sim::faults::unplugAfter(1),
         [](tPort *port) { return scip2ShowStatus(port) != 0; }},
        {"in the middle of a scan", "GD", sim::faults::unplugAfter(5),
         [](tPort *port) {
             int count = 0;
             int *scan = scip2GetScan(port, 0, 768, 1, ENC_3CHAR, &count);
             free(scan);
             return scan == nullptr;
         }},
        {"in the middle of a continuous measurement", "MD", onReply(2, sim::faults::unplugAfter(6)),
         [](tPort *port) {
             int count = 0;
             int **scans = scip2MeasureScan(port, 0, 768, 1, 0, 4, ENC_3CHAR, &count);
             scip2FreeScan(scans, 4);
             return scans == nullptr;
         }},
    };
    for (const UnplugCase &c : cases) {
        SCOPED_TRACE(c.name);
        SimLink link;
        ASSERT_NE(link.port, nullptr);
        ASSERT_EQ(scip2StartStoringScan(link.port), 0);
        link.sensor.inject(c.prefix, c.fault, -1);
        bool failed = false;
        expectIdleBoundedWait(measureCall([&] { failed = c.callFails(link.port); }));
        EXPECT_TRUE(failed);
        // A later command on the dead line fails at once too.
        int stopped = 0, closed = -1;
        expectIdleBoundedWait(measureCall([&] { stopped = scip2StopStoringScan(link.port); }));
        EXPECT_NE(stopped, 0);
        expectIdleBoundedWait(measureCall([&] { closed = closePort(link.port); }));
        EXPECT_EQ(closed, 0);
        link.port = nullptr;
    }
}

TEST(Unplug, DuringConnectionGivesNoHandle) {
    // The cable goes after the first probe's echo: the search has to notice
    // at every rate and give up.
    sim::Sensor sensor;
    sensor.start();
    sensor.inject("V", sim::faults::unplugAfter(1), -1);
    tPort *port = nullptr;
    expectIdleBoundedWait(measureCall([&] { port = scipConnect2(sensor.path().c_str()); }));
    EXPECT_EQ(port, nullptr);
    if (port != nullptr) closePort(port);
}

TEST(Unplug, WhileTheCallWaitsForAReply) {
    // Pulled from outside while the library sits in a read.
    SimLink link;
    ASSERT_NE(link.port, nullptr);
    link.sensor.inject("VV", sim::faults::silence());
    std::thread puller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        link.sensor.unplug();
    });
    int result = 0, closed = -1;
    expectIdleBoundedWait(measureCall([&] { result = scip2ShowVersion(link.port); }));
    puller.join();
    EXPECT_NE(result, 0);
    robust::quietly([&] { closed = closePort(link.port); });
    EXPECT_EQ(closed, 0);
    link.port = nullptr;
}

// The scan as the DDS types carry it: metres and REP 117's special values,
// angles, stamps and the limits, the full record and back, topic names.
#include <LaserScanTypeHash.h>
#include <Messages.h>
#include <RangeInMetres.h>
#include <Names.h>

#include <gtest/gtest.h>
#include <scip.h>

#include <cmath>
#include <limits>

namespace {

// Builds the fixture the scan and record tests share. Tests that need another shape change their
// own copy, so edits here shift the numbers those tests expect.
cli::Scan sampleScan() {
    cli::Scan scan;
    scan.protocol = 2;
    scan.chars = 3;
    scan.first = 100;
    scan.group = 3;
    scan.sequence = 41;
    scan.sensorTime = 123456;
    // A quarter second is exact in a double, so the stamp can be compared to the nanosecond. The
    // arrival time lies 12.5 ms later, so a message stamped with the wrong one of the two fails.
    scan.hostTime = 1798000000.25;
    scan.arrivalTime = 1798000000.2625;
    // The readings sit on both sides of each limit: 19 and 20 around the flag codes, 25 under the
    // 30 mm minimum, 5600 and 5601 around the maximum. -1 needs a signed field and 70000 more than
    // 16 bits to survive the record.
    scan.ranges = {0, 1, 19, 20, 25, 1234, 5600, 5601, -1, 70000};
    // Ten readings in groups of 3 from step 100 put the last one at 100 + 9 * 3 = 127.
    scan.last = id2step(scan.first, scan.group, static_cast<int>(scan.ranges.size()) - 1);
    return scan;
}

// A report that differs from the defaults: DMIN 30 mm.
cli::SensorParameters sensor() {
    cli::SensorParameters p;
    p.minRangeMm = 30;
    p.maxRangeMm = 5600;
    p.turnsPerMinute = 600;
    p.stepsPerTurn = 1024;
    p.reported = true;
    return p;
}

TEST(DdsRanges, ErrorCodesAndLimitsBecomeRep117Values) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    struct Case {
        int mm;
        float expected;  // NaN: expect NaN
    } cases[] = {
        {0, inf},                                      // no echo
        {1, std::numeric_limits<float>::quiet_NaN()},  // flagged measurement
        {19, std::numeric_limits<float>::quiet_NaN()},
        {-1, std::numeric_limits<float>::quiet_NaN()},  // undecodable
        {20, -inf},                                     // a distance below range_min (30 mm here)
        {29, -inf},
        {30, 0.030f},
        {1234, 1.234f},
        {5600, 5.6f},
        {5601, inf},  // beyond the rated range
    };
    for (const Case &c : cases) {
        // Readings are in millimetres, limits in metres. Both limits are inclusive: 30 and 5600
        // stay distances, while 29 and 5601 become infinities of opposite sign.
        const float got = cli::rangeInMetres(c.mm, 0.03, 5.6);
        // NaN compares unequal even to itself, so it needs its own branch; infinities compare by
        // sign in the equality check below.
        if (std::isnan(c.expected)) {
            EXPECT_TRUE(std::isnan(got)) << c.mm << " mm gave " << got;
        } else {
            EXPECT_EQ(got, c.expected) << c.mm << " mm";
        }
    }
}

TEST(DdsLaserScan, CarriesTheScanInMetresWithItsAnglesStampAndLimits) {
    const cli::Scan scan = sampleScan();
    rfdds::LaserScanMessage message;
    message.fill(scan, sensor(), "front_laser");
    const sensor_msgs_msg_dds__LaserScan_ &m = message.sample();
    EXPECT_STREQ(m.header.frame_id, "front_laser");
    EXPECT_EQ(m.header.stamp.sec, 1798000000);
    EXPECT_EQ(m.header.stamp.nanosec, 250000000u);
    EXPECT_FLOAT_EQ(m.angle_min, static_cast<float>(step2rad(100)));
    EXPECT_FLOAT_EQ(m.angle_max, static_cast<float>(step2rad(100 + 9 * 3)));
    EXPECT_FLOAT_EQ(m.angle_increment, static_cast<float>(3 * 2 * M_PI / 1024));
    // A turn takes 60 / 600 = 0.1 s over 1024 steps, and a reading spans 3 of them, which gives
    // about 0.29 ms between readings.
    EXPECT_FLOAT_EQ(m.time_increment, static_cast<float>(0.1 * 3 / 1024));
    EXPECT_FLOAT_EQ(m.scan_time, 0.1f);
    EXPECT_FLOAT_EQ(m.range_min, 0.03f);
    EXPECT_FLOAT_EQ(m.range_max, 5.6f);
    // Stops the test on a mismatch, because the loop below indexes the buffer by the scan's own
    // count.
    ASSERT_EQ(m.ranges._length, scan.ranges.size());
    for (size_t i = 0; i < scan.ranges.size(); ++i) {
        // Expected values come from the conversion that the table test pins down, so this loop
        // checks that it is applied to each reading in order and with the sensor's limits.
        const float expected = cli::rangeInMetres(scan.ranges[i], 0.03, 5.6);
        if (std::isnan(expected)) {
            EXPECT_TRUE(std::isnan(m.ranges._buffer[i])) << i;
        } else {
            EXPECT_EQ(m.ranges._buffer[i], expected) << i;
        }
    }
    EXPECT_EQ(m.intensities._length, 0u);
}

TEST(DdsLaserScan, TwoCharacterValuesCapTheRangeAtWhatTheyCarry) {
    cli::Scan scan = sampleScan();
    // Two SCIP characters carry 6 bits each, at most 4095. That is below the sensor's 5600 mm, so
    // it becomes the maximum: 4095 stays a distance and 4096 turns infinite.
    scan.chars = 2;
    scan.ranges = {4095, 4096};
    rfdds::LaserScanMessage message;
    message.fill(scan, sensor(), "laser");
    EXPECT_FLOAT_EQ(message.sample().range_max, 4.095f);
    EXPECT_FLOAT_EQ(message.sample().ranges._buffer[0], 4.095f);
    EXPECT_TRUE(std::isinf(message.sample().ranges._buffer[1]));
}

TEST(DdsLaserScan, StampRoundsToTheNearestNanosecondWithoutReachingASecond) {
    const auto t = rfdds::rosTime(1798000000.9999999999);
    EXPECT_EQ(t.sec, 1798000001);
    EXPECT_EQ(t.nanosec, 0u);
    // Half a second is exact in a double, so the nanoseconds need no tolerance.
    const auto u = rfdds::rosTime(1798000000.5);
    EXPECT_EQ(u.sec, 1798000000);
    EXPECT_EQ(u.nanosec, 500000000u);
}

TEST(DdsRecord, CarriesEveryFieldAndComesBackAsTheSameScan) {
    const cli::Scan scan = sampleScan();
    rfdds::RecordMessage message;
    message.fill(scan, "/dev/ttyACM0");
    const RangeFinder_Scan &r = message.sample();
    EXPECT_STREQ(r.device, "/dev/ttyACM0");
    EXPECT_EQ(r.sequenceNumber, 41u);
    EXPECT_DOUBLE_EQ(r.firstAngle, step2rad(100));
    // The increment is the angle between neighbouring readings, three steps here because of the
    // grouping, not the sensor's single step.
    EXPECT_DOUBLE_EQ(r.angleIncrement, step2rad(103) - step2rad(100));
    ASSERT_EQ(r.errorCodes._length, scan.ranges.size());
    for (size_t i = 0; i < scan.ranges.size(); ++i)
        EXPECT_EQ(r.errorCodes._buffer[i], scan.ranges[i] < SCIP_RANGE_ERROR_BELOW) << i;

    const cli::Scan back = rfdds::scanOf(r);
    EXPECT_EQ(back.protocol, scan.protocol);
    EXPECT_EQ(back.chars, scan.chars);
    EXPECT_EQ(back.first, scan.first);
    EXPECT_EQ(back.last, scan.last);
    EXPECT_EQ(back.group, scan.group);
    EXPECT_EQ(back.sequence, scan.sequence);
    EXPECT_EQ(back.sensorTime, scan.sensorTime);
    // Doubles near 1.8e9 lie about 0.24 microseconds apart, so a time split up and rebuilt may
    // differ in its last bits; a microsecond allows for that.
    EXPECT_NEAR(back.hostTime, scan.hostTime, 1e-6);
    EXPECT_NEAR(back.arrivalTime, scan.arrivalTime, 1e-6);
    // The record keeps raw millimetres, so codes and out-of-range readings must return unchanged,
    // unlike in the LaserScan, where they become NaN or infinity.
    EXPECT_EQ(back.ranges, scan.ranges);
}

// A leading slash is optional and gives no empty segment: "front" and "/scan" both follow the
// prefix directly.
TEST(DdsNames, TopicsFollowRos2Names) {
    EXPECT_EQ(rfdds::laserScanTopic("front"), "rt/front");
    EXPECT_EQ(rfdds::laserScanTopic("/scan"), "rt/scan");
    EXPECT_EQ(rfdds::laserScanTopic("lab/front_2"), "rt/lab/front_2");
    EXPECT_EQ(rfdds::recordTopic("/lab/front"), "rangefinder/lab/front");
    // The rejected names cover an empty name or segment (lone, trailing or doubled slash), a digit
    // opening the first or a later segment, and characters outside letters, digits and underscore,
    // including a UTF-8 letter.
    for (const char *bad : {"", "/", "front/", "lab//front", "2front", "lab/2nd", "front-left", "fr ont", "f\xc3\xa9"})
        EXPECT_THROW(rfdds::topicName(bad), std::invalid_argument) << "'" << bad << "'";
}

// The hash belongs to the message definition, not to a scan, so no message is filled and the whole
// string is compared.
TEST(DdsTypeHash, IsRos2sHashOfLaserScan) {
    // What ROS 2 (Iron, Jazzy) reports for sensor_msgs/msg/LaserScan.
    EXPECT_STREQ(kLaserScanTypeHash, "RIHS01_64c191398013af96509d518dac71d5164f9382553fce5c1f8cca5be7924bd828");
}

}  // namespace

// The conversion between the program's scans and LaserScan messages, and
// what the node makes of the sensor's parameter report and its field.
#include <LaserScanMessage.h>
#include <NodeSettings.h>
#include <SensorParameters.h>

#include <gtest/gtest.h>

#include <cmath>

using cli::SensorParameters;

namespace {

// Builds a scan of one value per group of steps. The size of `ranges` is read for `last` before
// the vector is moved away, so those two lines must keep their order.
cli::Scan scanOfSteps(int first, int group, std::vector<int> ranges) {
    cli::Scan scan;
    scan.first = first;
    scan.group = group;
    // The last step is inclusive and belongs to the last value's group: first 100, group 4 and
    // three values give 100 + 12 - 1 = 111.
    scan.last = first + group * static_cast<int>(ranges.size()) - 1;
    scan.sequence = 4000000007ULL;  // past 32 bits: the header keeps the low ones
    scan.hostTime = 1800000000.25;
    scan.ranges = std::move(ranges);
    return scan;
}

}  // namespace

// One scan holds every case, so a single conversion covers the table. The cases stand on both
// sides of each limit: 19 and 20 where error codes end and distances begin, 29 and 30 mm at the
// nearest distance, 5600 and 5601 mm at the farthest.
TEST(LaserScanMessage, ErrorCodesAndTheRatedRangeFollowRep117) {
    SensorParameters sensor;
    sensor.minRangeMm = 30;
    sensor.maxRangeMm = 5600;
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        int value;
        float metres;  // NaN: expected NaN
    };
    const Case cases[] = {
        {0, inf},    // no echo
        {1, NAN},    // the other error codes
        {19, NAN},
        {-1, NAN},   // undecodable
        {20, -inf},  // a distance nearer than the sensor measures
        {29, -inf},
        {30, 0.030f},
        {5600, 5.6f},
        {5601, inf},  // beyond the rated range
    };
    std::vector<int> values;
    for (const Case &c : cases) values.push_back(c.value);
    cli::Scan scan = scanOfSteps(44, 1, values);
    const sensor_msgs::LaserScan message = rosnode::laserScanOf(scan, sensor, {});
    // Fatal on a mismatch, since the loop below indexes the message by the cases' own positions.
    ASSERT_EQ(message.ranges.size(), values.size());
    for (size_t i = 0; i < values.size(); ++i) {
        const float got = message.ranges[i];
        // NaN equals nothing, itself included, so it needs a check of its own. EXPECT_FLOAT_EQ
        // does take infinities of the same sign as equal, which tells no echo (+Inf) from too near
        // (-Inf).
        if (std::isnan(cases[i].metres))
            EXPECT_TRUE(std::isnan(got)) << cases[i].value << " gave " << got;
        else
            EXPECT_FLOAT_EQ(got, cases[i].metres) << cases[i].value;
    }
    EXPECT_FLOAT_EQ(message.range_min, 0.03f);
    EXPECT_FLOAT_EQ(message.range_max, 5.6f);
    // Two characters a value carry no more than 4095 mm, whatever the sensor rates.
    scan.chars = 2;
    // Only the limit is compared here: 4095 mm is below the sensor's 5600 mm and so wins. The
    // values are still those of the three-digit-and-more cases above and are not looked at again.
    EXPECT_FLOAT_EQ(rosnode::laserScanOf(scan, sensor, {}).range_max, 4.095f);
}

// With three values in groups of four steps, a conversion that left out the group would give
// another angle_max, angle_increment and time_increment.
TEST(LaserScanMessage, MessageCarriesTheScansPlaceTimeAndTheSensorsFigures) {
    cli::SensorParameters sensor;
    sensor.minRangeMm = 20;
    sensor.maxRangeMm = 30000;
    sensor.stepsPerTurn = 1440;
    sensor.turnsPerMinute = 2400;
    rosnode::MessageLabel label;
    label.frameId = "rear";
    label.timeOffset = -0.5;
    label.interval = 2;
    const cli::Scan scan = scanOfSteps(100, 4, {1000, 0, 2500});
    const sensor_msgs::LaserScan message = rosnode::laserScanOf(scan, sensor, label);
    EXPECT_EQ(message.header.seq, static_cast<uint32_t>(4000000007ULL));
    EXPECT_EQ(message.header.frame_id, "rear");
    // 1800000000.25 with the offset of -0.5 is 1799999999.75, so the offset borrows from the whole
    // seconds and leaves 750000000 ns.
    EXPECT_EQ(message.header.stamp.sec, 1799999999u);
    // Doubles of this size lie about 238 ns apart, hence a tolerance of 1000 ns.
    EXPECT_NEAR(message.header.stamp.nsec, 750000000u, 1000);
    // Each value at its first step, as the program places it.
    EXPECT_FLOAT_EQ(message.angle_min, static_cast<float>(step2rad(100)));
    // The third value starts at step 100 + 2 * 4 = 108. The scan's own last step, 111, is the end
    // of that value's group and not its angle.
    EXPECT_FLOAT_EQ(message.angle_max, static_cast<float>(step2rad(108)));
    EXPECT_FLOAT_EQ(message.angle_increment, static_cast<float>(step2rad(104) - step2rad(100)));
    EXPECT_LT(message.angle_min, 0);  // right of ahead: negative, as REP 103 turns
    // 2400 rpm: a turn in 25 ms, 1440 steps; two scans skipped between two sent.
    EXPECT_FLOAT_EQ(message.time_increment, static_cast<float>(4 * 0.025 / 1440));
    // An interval of 2 sends every third scan: 3 * 0.025 s = 0.075 s.
    EXPECT_FLOAT_EQ(message.scan_time, 0.075f);
    EXPECT_FLOAT_EQ(message.range_min, 0.02f);
    EXPECT_FLOAT_EQ(message.range_max, 30.0f);
    ASSERT_EQ(message.ranges.size(), 3u);
    EXPECT_FLOAT_EQ(message.ranges[0], 1.0f);
    EXPECT_TRUE(std::isinf(message.ranges[1]));
    EXPECT_TRUE(message.intensities.empty());
}

// The way back loses detail on purpose: +Inf can only become 0 and NaN only 1, so `back` holds
// what is left of `ranges` after both conversions.
TEST(LaserScanMessage, MessagesReadBackAsTheScansTheyCameFrom) {
    struct Case {
        int first, group;
        std::vector<int> ranges, back;
    };
    const Case cases[] = {
        // No echo and beyond the rated range read as 0, the other codes and
        // too near as 1.
        {44, 1, {2873, 0, 19, 1, 5600, 5601, 20}, {2873, 0, 1, 1, 5600, 0, 20}},
        {0, 7, {20, 4095}, {20, 4095}},
        {725, 3, {1234}, {1234}},
    };
    for (const Case &c : cases) {
        // scanOf is given nothing but the message, so the first step and the group have to be
        // recovered from its angles, which are 32-bit floats, and still come out as the exact
        // whole numbers.
        const cli::Scan back =
            rosnode::scanOf(rosnode::laserScanOf(scanOfSteps(c.first, c.group, c.ranges), cli::SensorParameters(), {}));
        EXPECT_EQ(back.first, c.first);
        // The case with a single value has no second angle to measure from, so its group of 3 can
        // come only from angle_increment.
        EXPECT_EQ(back.group, c.group);
        EXPECT_EQ(back.ranges, c.back);
        EXPECT_EQ(back.sequence, 4000000007ULL & 0xffffffffULL);
        // The stamp holds whole nanoseconds and the time is a double again afterwards, so it is
        // compared within a microsecond.
        EXPECT_NEAR(back.hostTime, 1800000000.25, 1e-6);
    }
}

// Unreadable fields are dropped one by one, but a contradictory pair drops the whole report: after
// DMIN 100 with DMAX 50 neither value is kept and the result equals a default object.
TEST(SensorParameters, ReadFromTheParameterReport) {
    const cli::SensorParameters defaults;
    struct Case {
        const char *name;
        std::vector<std::string> report;
        cli::SensorParameters expected;
    };
    cli::SensorParameters full;
    full.minRangeMm = 60;
    full.maxRangeMm = 30000;
    full.stepsPerTurn = 1440;
    full.firstStep = 0;
    full.lastStep = 1080;
    full.frontStep = 540;
    full.turnsPerMinute = 2400;
    full.reported = true;
    // Starts from the defaults because DMIN, SCAN and ARES are unreadable in that case. The one
    // good field, DMAX, is enough to set `reported`.
    cli::SensorParameters partial = defaults;
    partial.maxRangeMm = 4095;
    partial.reported = true;
    const Case cases[] = {
        {"every field, after the status line",
         {"status = 00P", "MODL:X;a", "DMIN:60;b", "DMAX:30000;c", "ARES:1440;d", "AMIN:0;e", "AMAX:1080;f",
          "AFRT:540;g", "SCAN:2400;h"},
         full},
        {"a field that is no whole number keeps its default", {"DMIN:2O;x", "DMAX:4095;_", "SCAN:;x", "ARES:-4;x"},
         partial},
        {"a name inside another line's value is no field", {"MODL:DMAX:100;x"}, defaults},
        {"the farthest distance not beyond the nearest: no report", {"DMIN:100;x", "DMAX:50;x"}, defaults},
        {"the field's end before its start: no report", {"AMIN:500;x", "AMAX:400;x"}, defaults},
        {"nothing", {}, defaults},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const cli::SensorParameters got = cli::parseParameterReport(c.report);
        EXPECT_EQ(got.minRangeMm, c.expected.minRangeMm);
        EXPECT_EQ(got.maxRangeMm, c.expected.maxRangeMm);
        EXPECT_EQ(got.stepsPerTurn, c.expected.stepsPerTurn);
        EXPECT_EQ(got.firstStep, c.expected.firstStep);
        EXPECT_EQ(got.lastStep, c.expected.lastStep);
        EXPECT_EQ(got.frontStep, c.expected.frontStep);
        EXPECT_EQ(got.turnsPerMinute, c.expected.turnsPerMinute);
        EXPECT_EQ(got.reported, c.expected.reported);
    }
}

TEST(NodeSettings, TheFieldIsCroppedInwardsToWholeStepsWithinTheSensors) {
    cli::SensorParameters sensor;  // field 44 to 725
    struct Case {
        const char *name;
        rosnode::FieldRequest field;
        int first, last;  // -1: refused
    };
    // The angle of one step. A tenth of it moves the ends to about 200.1 and 299.9, which round
    // inwards to 201 and 299.
    const double perStep = step2rad(1) - step2rad(0);
    // A field request is lowest angle, highest angle, first step, last step, and {} leaves one
    // unset. Angle 0 is step 384, so a request with only that upper end keeps 44 to 384.
    const Case cases[] = {
        {"nothing asked: the sensor's field", {}, 44, 725},
        {"angles on steps keep those steps", {step2rad(200), step2rad(300), {}, {}}, 200, 300},
        {"angles between steps round inwards",
         {step2rad(200) + perStep / 10, step2rad(300) - perStep / 10, {}, {}}, 201, 299},
        {"wider than the field", {-M_PI, M_PI, {}, {}}, 44, 725},
        {"one end only", {{}, 0.0, {}, {}}, 44, 384},
        {"steps", {{}, {}, 100, 101}, 100, 101},
        {"steps outside the field are cut", {{}, {}, 0, 1023}, 44, 725},
        {"nothing of the field left", {{}, {}, 800, 900}, -1, -1},
        {"an empty range", {0.5, 0.4, {}, {}}, -1, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        rosnode::NodeSettings settings;
        settings.field = c.field;
        if (c.first < 0) {
            // A field with no step left is refused by an exception and not cut to something
            // smaller, so there is no request to compare.
            EXPECT_THROW(rosnode::requestFor(settings, sensor), rosnode::SettingError);
            continue;
        }
        const cli::ScanRequest request = rosnode::requestFor(settings, sensor);
        EXPECT_EQ(request.first, c.first);
        EXPECT_EQ(request.last, c.last);
        EXPECT_EQ(request.count, 0);
    }
}

// A stream of scans against the simulated sensor: what the sensor sent, in
// order, scan by scan, and the line left as it was before.
#include "ConsoleCapture.h"
#include "StreamSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using streamtest::kFirst;
using streamtest::kLast;
using streamtest::readMany;
using streamtest::stopQuietly;
using streamtest::streamingSensor;
using testlink::SimLink;
using Commands = std::vector<std::string>;

// Runs a whole stream for each setting and checks it from both sides: the values read against
// those the simulated sensor recorded, and the commands it received against the expected text.
TEST(Stream, ScansEqualWhatTheSensorSentInEveryProtocolAndEncoding) {
    struct Case {
        int protocol;
        EncType_t enc;
        int group, interval, scans;
        int width;
        Commands commands;
    };
    // A SCIP2 command has fixed fields: MD0044072501000 is MD (MS for two-character values), first
    // step 0044, last step 0725, group 01, interval 0 and a scan count of 00, which this sensor
    // takes as endless. The SCIP1 row lists no commands, since it is checked by count and by its
    // ends, and its values are two characters wide whatever `enc` says.
    const Case cases[] = {
        {2, ENC_3CHAR, 1, 0, 300, 3, {"MD0044072501000\n", "QT\n"}},
        {2, ENC_2CHAR, 3, 0, 200, 2, {"MS0044072503000\n", "QT\n"}},
        {2, ENC_3CHAR, 0, 2, 50, 3, {"MD0044072500200\n", "QT\n"}},
        {1, ENC_3CHAR, 2, 0, 40, 2, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.commands.empty() ? "SCIP1" : c.commands.front());
        SimLink link(streamingSensor(c.protocol));
        scipStream *stream = scipStreamStart(link.port, kFirst, kLast, c.group, c.interval, c.enc);
        ASSERT_NE(stream, nullptr);
        EXPECT_EQ(link.port->state, STATE_MEASURING);
        const auto reads = readMany(stream, c.scans);
        // Stopped before the comparisons, so a failed ASSERT below cannot leave the stream running
        // and the sensor's records are read after the stop.
        EXPECT_EQ(stopQuietly(stream), 0);
        EXPECT_EQ(link.port->state, STATE_LASER_OFF);
        EXPECT_FALSE(link.sensor.laserOn());

        const auto sent = link.sensor.sentScans();
        ASSERT_EQ(reads.size(), static_cast<size_t>(c.scans));
        // Scans may still be unread when the stop comes, so the sensor can have sent more than
        // were read, but not fewer.
        ASSERT_GE(sent.size(), reads.size());
        const auto expected = sim::Sensor::sceneRanges(kFirst, kLast, c.group, c.width);
        for (size_t k = 0; k < reads.size(); ++k) {
            ASSERT_EQ(reads[k].result, SCIP_STREAM_SCAN) << "scan " << k << ": " << reads[k].reason;
            EXPECT_EQ(reads[k].scan.sequence, k);
            EXPECT_EQ(reads[k].values, sent[k]) << "scan " << k;
            EXPECT_EQ(reads[k].scan.first, kFirst);
            EXPECT_EQ(reads[k].scan.last, kLast);
            EXPECT_EQ(reads[k].scan.group, c.group);
        }
        // What was read and what was sent could agree and both be wrong, so the first scan is also
        // held against the ranges of the scene itself.
        EXPECT_EQ(reads.front().values, expected);

        const Commands commands = link.sensor.commands();
        if (c.protocol == 2) {
            EXPECT_EQ(commands, c.commands);
        } else {
            // One L1, a G request for each scan and the closing L0 make at least scans + 2, so 42
            // for the 40 scans here. G04472502 holds the steps in three digits each: 044, 725,
            // then group 02.
            ASSERT_GE(commands.size(), static_cast<size_t>(c.scans) + 2);
            EXPECT_EQ(commands.front(), "L1\n");
            EXPECT_EQ(commands[1], "G04472502\n");
            EXPECT_EQ(commands.back(), "L0\n");
        }
    }
}

TEST(Stream, TimesOfEachScanAreItsOwnAndInOrder) {
    sim::Config config = streamingSensor();
    config.scanPeriodMs = 10;
    SimLink link(config);
    scipStream *stream = scipStreamStart(link.port, 0, 100, 1, 0, ENC_3CHAR);
    ASSERT_NE(stream, nullptr);
    const auto reads = readMany(stream, 30);
    EXPECT_EQ(stopQuietly(stream), 0);
    ASSERT_EQ(reads.size(), 30u);
    for (size_t k = 1; k < reads.size(); ++k) {
        ASSERT_EQ(reads[k].result, SCIP_STREAM_SCAN) << reads[k].reason;
        const scipScan &a = reads[k - 1].scan, &b = reads[k].scan;
        EXPECT_GT(b.sensorTime, a.sensorTime);
        // Blocks that a late read finds waiting together share its time.
        EXPECT_GE(b.arrivalMonotonic, a.arrivalMonotonic);
        EXPECT_GE(b.arrivalRealtime, a.arrivalRealtime);
        // So may their estimates, where that time is the latest either can
        // have; scans that came apart are taken in order.
        if (b.arrivalMonotonic == a.arrivalMonotonic) {
            EXPECT_GE(b.hostTimeMonotonic, a.hostTimeMonotonic);
        } else {
            EXPECT_GT(b.hostTimeMonotonic, a.hostTimeMonotonic);
        }
        // The estimate is never later than the arrival, and both clocks agree.
        EXPECT_LE(b.hostTimeMonotonic, b.arrivalMonotonic + 1e-3);
        // Each difference is the offset between the realtime and monotonic clocks, taken once from
        // the estimate and once from the arrival; the two must match to 1e-3.
        EXPECT_NEAR(b.hostTime - b.hostTimeMonotonic, b.arrivalRealtime - b.arrivalMonotonic, 1e-3);
    }
}

TEST(Stream, SensorTimeCountsOnAcrossThe24BitWrap) {
    // A 24-bit count goes from 16777215 back to 0. The clock starts at 16775216, and 300 scans 10
    // ms apart span 3000 ms, more than the 2000 ms left before the wrap.
    constexpr unsigned long long kWrap = 1ULL << 24;
    sim::Config config = streamingSensor();
    config.scanPeriodMs = 10;
    // Wraps about 2 s after the sensor starts: after the handle's opening
    // drain, before the 3 s of scans are over.
    config.clockStartMs = static_cast<long long>(kWrap) - 2000;
    SimLink link(config);
    scipStream *stream = scipStreamStart(link.port, 0, 100, 1, 0, ENC_3CHAR);
    ASSERT_NE(stream, nullptr);
    const auto reads = readMany(stream, 300);
    EXPECT_EQ(stopQuietly(stream), 0);
    const auto truths = link.sensor.truths();
    ASSERT_EQ(reads.size(), 300u);
    ASSERT_GE(truths.size(), reads.size());
    // The comparison below proves something about the wrap only if it falls inside the scans read,
    // so both ends are checked first. The sensor's own record counts on past 2^24 instead of
    // wrapping.
    ASSERT_LT(truths.front().sensorMs, kWrap) << "the stream began after the wrap";
    ASSERT_GT(truths[reads.size() - 1].sensorMs, kWrap) << "the stream ended before the wrap";
    for (size_t k = 0; k < reads.size(); ++k) {
        ASSERT_EQ(reads[k].result, SCIP_STREAM_SCAN) << reads[k].reason;
        EXPECT_EQ(reads[k].scan.sequence, k);
        // The first stamp is taken as it stands; the count goes on from it.
        EXPECT_EQ(reads[k].scan.sensorTime, truths[k].sensorMs) << "scan " << k;
    }
}

TEST(Stream, StopsFromEveryStateTheHandleCanBeIn) {
    struct Case {
        const char *name;
        int protocol;
        int stateBefore;
        int reads;
    };
    const Case cases[] = {
        {"laser off, stopped before the first read", 2, STATE_LASER_OFF, 0},
        {"laser on, stopped after a few scans", 2, STATE_LASER_ON, 3},
        {"SCIP1 laser on", 1, STATE_LASER_ON, 2},
        {"SCIP1 laser off", 1, STATE_LASER_OFF, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        sim::Config config = streamingSensor(c.protocol);
        config.pace = true;  // blocks still on their way when the stop is sent
        config.bitrate = 115200;
        SimLink link(config);
        // Sets only the handle's record of the laser; this line sends the sensor no command, so
        // the start is tried from either record.
        link.port->state = c.stateBefore;
        testsupport::ConsoleCapture console;
        scipStream *stream = scipStreamStart(link.port, kFirst, kLast, 1, 0, ENC_3CHAR);
        ASSERT_NE(stream, nullptr);
        const auto reads = readMany(stream, c.reads);
        for (const auto &r : reads) EXPECT_EQ(r.result, SCIP_STREAM_SCAN) << r.reason;
        EXPECT_EQ(scipStreamStop(stream), 0);
        EXPECT_EQ(link.port->state, STATE_LASER_OFF);
        EXPECT_FALSE(link.sensor.laserOn());
        // The line is quiet and the handle works on: a single scan needs the laser.
        EXPECT_EQ(c.protocol == 2 ? scip2StartStoringScan(link.port) : scip1SwitchLaser(link.port, 1), 0);
        int count = 0;
        int *scan = c.protocol == 2 ? scip2GetScan(link.port, kFirst, kLast, 1, ENC_3CHAR, &count)
                                    : scip1GetScan(link.port, kFirst, kLast, 1, &count);
        EXPECT_NE(scan, nullptr);
        // The scan belongs to the caller, and free() accepts the null of a failed read.
        free(scan);
    }
}

TEST(Stream, StartRefusesWhatItCannotRun) {
    SimLink link(streamingSensor());
    struct Case {
        const char *name;
        int version, first, last, group, interval;
    };
    // Each row breaks one limit. The command fields show three of them: SCIP2 has two digits for
    // the group, so 100 does not fit, and one for the interval, so 10 does not; SCIP1 has three
    // for a step, so 1000 does not.
    const Case cases[] = {
        {"protocol not known", 0, 0, 100, 1, 0},           {"last before first", 2, 100, 99, 1, 0},
        {"grouping too wide", 2, 0, 100, 100, 0},          {"interval too long", 2, 0, 100, 1, 10},
        {"SCIP1 step beyond its field", 1, 0, 1000, 1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        link.port->version = c.version;
        testsupport::ConsoleCapture console;
        EXPECT_EQ(scipStreamStart(link.port, c.first, c.last, c.group, c.interval, ENC_3CHAR), nullptr);
        EXPECT_NE(console.err(), "");
    }
    // Checked after all the cases: a refusal must come before anything is written to the line, or
    // the sensor would have recorded a command.
    EXPECT_TRUE(link.sensor.commands().empty());
    EXPECT_EQ(scipStreamStop(nullptr), 1);
}

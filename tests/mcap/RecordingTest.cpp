// The program's MCAP recordings, read by the format's reference readers
// (@mcap/core with @mcap/nodejs, through read_mcap.js): the channels and
// schemas Foxglove looks for, one message a channel for every scan, the
// ranges the sensor sent; streams ended by a signal, by the line, or by
// SIGKILL; and recordings served again by --replay.
#include <ChildProcess.h>
#include <Json.h>
#include <McapWriter.h>
#include <SimSensor.h>
#include <TempDir.h>
#include <ToolProcess.h>

#include <scip.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using testsupport::TempDir;
using tooltest::RunResult;
using tooltest::runTool;
using tooltest::ToolChild;

// The steps a scan covers when the command line names none, as in recordArgs(): 725 - 44 + 1 = 682
// values at group 1.
constexpr int kFirst = 44;
constexpr int kLast = 725;

// A missing file reads as empty, which readersUnavailable() counts on for its marker file.
std::string fileText(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// Why the reference readers cannot run here, or empty when they can.
std::string readersUnavailable() {
    // Three things are checked in turn: a node program found at configure time, no reason left in
    // the UNAVAILABLE file, and the installed package folder. The first that fails gives the words
    // shown with the skipped test.
    const std::string dir = RF_MCAP_READER_DIR;
    if (std::string(RF_NODE).empty()) return "node was not found when the build was configured";
    const std::string why = fileText(dir + "/UNAVAILABLE");
    if (!why.empty()) return why;
    struct stat st;
    if (stat((dir + "/node_modules/@mcap/core").c_str(), &st) != 0)
        return "the reference readers are not installed in " + dir + " (the test mcap_readers_install does that)";
    return "";
}

// A macro because GTEST_SKIP() returns from the function it stands in; inside a helper it would
// leave the helper and the test would run on.
#define SKIP_WITHOUT_READERS()                                     \
    do {                                                           \
        const std::string why = readersUnavailable();              \
        if (!why.empty()) GTEST_SKIP() << "no MCAP readers: " << why; \
    } while (0)

// Runs the reader script in a child process and parses what it prints. NODE_PATH lets the script
// find the packages outside its own folder. A failing script throws, which gtest reports as a
// failure of the test.
json::Value referenceRead(const std::string &path) {
    testsupport::ChildOptions options;
    options.setEnv = {{"NODE_PATH", std::string(RF_MCAP_READER_DIR) + "/node_modules"}};
    auto run = testsupport::runToEnd({RF_NODE, RF_READ_MCAP_SCRIPT, path}, std::chrono::seconds(90), options);
    if (run.status.code != 0) throw std::runtime_error("read_mcap.js failed: " + run.err);
    return json::parse(run.out);
}

// The pointers lead into `read`, which must outlive them and stay unchanged. They keep the order
// in which the reader gave the messages.
std::vector<const json::Value *> messagesOn(const json::Value &read, const std::string &topic) {
    std::vector<const json::Value *> found;
    for (const json::Value &m : read.at("messages").array)
        if (m.at("topic").string == topic) found.push_back(&m);
    return found;
}

std::vector<int> intsOf(const json::Value &list) {
    std::vector<int> values;
    for (const json::Value &v : list.array) values.push_back(static_cast<int>(v.number));
    return values;
}

// The LaserScan's metres back in millimetres: what the sensor sent, with
// its error codes as 0.
std::vector<int> laserMillimetres(const json::Value &scan) {
    std::vector<int> values;
    // Rounded, not cut off: a value such as 1.507 has no exact binary form, so the product may
    // land just below 1507 and lose a millimetre.
    for (const json::Value &v : scan.at("ranges").array) values.push_back(static_cast<int>(std::lround(v.number * 1000)));
    return values;
}

// Values below 20 are error codes, which the LaserScan carries as 0: 1500, 1507, 5, 1521 becomes
// 1500, 1507, 0, 1521.
std::vector<int> withoutErrorCodes(std::vector<int> values) {
    for (int &v : values)
        if (v < 20) v = 0;
    return values;
}

// The messages of both channels, scan k for k = 0, 1, ...: each the scan
// the sensor sent k-th, the LaserScan's times and angles in step.
void expectScansAsSent(const json::Value &read, const std::vector<std::vector<int>> &sent, size_t scans, int group) {
    const auto laser = messagesOn(read, "/scan");
    const auto records = messagesOn(read, "/scan/record");
    ASSERT_EQ(laser.size(), scans);
    ASSERT_EQ(records.size(), scans);
    // `sent` may be longer, since the sensor can go on sending after the last scan that was
    // recorded.
    ASSERT_LE(scans, sent.size());
    unsigned long long previous = 0;
    for (size_t k = 0; k < scans; ++k) {
        SCOPED_TRACE("scan " + std::to_string(k));
        const json::Value &scan = laser[k]->at("data");
        const json::Value &record = records[k]->at("data");
        EXPECT_EQ(laser[k]->at("schema").string, "foxglove.LaserScan");
        // The record channel keeps the error codes as sent, while the LaserScan compared next has
        // them as 0.
        EXPECT_EQ(intsOf(record.at("ranges")), sent[k]);
        EXPECT_EQ(laserMillimetres(scan), withoutErrorCodes(sent[k]));
        EXPECT_EQ(record.at("sequence").number, static_cast<double>(k));
        EXPECT_EQ(record.at("first").number, kFirst);
        EXPECT_EQ(record.at("group").number, group);
        // Log times come as strings: nanoseconds since 1970 are beyond 2^53, where a JSON number
        // held in a double is no longer exact.
        const unsigned long long logTime = std::stoull(laser[k]->at("logTime").string);
        EXPECT_GT(logTime, previous) << "log times must increase";
        previous = logTime;
        EXPECT_EQ(records[k]->at("logTime").string, laser[k]->at("logTime").string);
        const json::Value &stamp = scan.at("timestamp");
        // Seconds and nanoseconds each fit a double exactly, so the sum in integers must meet the
        // log time to the nanosecond.
        EXPECT_EQ(static_cast<unsigned long long>(stamp.at("sec").number) * 1000000000ull +
                      static_cast<unsigned long long>(stamp.at("nsec").number),
                  logTime);
        EXPECT_EQ(scan.at("frame_id").string, "laser");
        EXPECT_NEAR(scan.at("start_angle").number, step2rad(kFirst), 1e-8);
        // The last value's step is counted from the number of values: 228 values in groups of 3
        // end at 44 + 227 * 3 = 725.
        EXPECT_NEAR(scan.at("end_angle").number, step2rad(kFirst + (static_cast<int>(sent[k].size()) - 1) * group),
                    1e-8);
        EXPECT_EQ(scan.at("pose").at("orientation").at("w").number, 1);
        EXPECT_TRUE(scan.at("intensities").array.empty());
    }
}

sim::Config sensorTurningEvery(double periodMs) {
    sim::Config config;
    config.scanPeriodMs = periodMs;
    return config;
}

// The tests that end the recording themselves pass a count of "0".
std::vector<std::string> recordArgs(const sim::Sensor &sensor, const std::string &count, const std::string &path) {
    return {"scan", sensor.path(), "--count", count, "--format", "mcap", "--output", path};
}

// Counts what the sensor has sent, not what the program has recorded, which may lag behind. Gives
// up after 60 seconds and returns false, so a stuck line fails the test and does not hang it.
bool waitForScans(const sim::Sensor &sensor, size_t scans) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (sensor.sentScans().size() < scans)
        if (std::chrono::steady_clock::now() > end) return false;
        else std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return true;
}

// The number before `words` in the program's closing note.
size_t countBefore(const std::string &err, const std::string &words) {
    const size_t at = err.find(words);
    if (at == std::string::npos) return 0;
    size_t start = at;
    while (start > 0 && isdigit(static_cast<unsigned char>(err[start - 1]))) --start;
    return start == at ? 0 : std::stoul(err.substr(start, at - start));
}

TEST(McapRecording, OpensInTheReferenceReadersWithEveryCompression) {
    SKIP_WITHOUT_READERS();
    struct Case {
        const char *compression;
        int group;
        int protocol;
    };
    // SCIP1 sends 2 characters a value and no sensor time.
    const Case cases[] = {{"none", 1, 2}, {"zstd", 1, 2}, {"lz4", 3, 2}, {"zstd", 2, 1}};
    for (const Case &c : cases) {
        mcap::Compression compression;
        ASSERT_TRUE(mcap::compressionNamed(c.compression, compression));
        // A compression this build lacks is passed over, once its name has been recognised.
        if (!mcap::compressionBuiltIn(compression)) continue;
        SCOPED_TRACE(std::string(c.compression) + " SCIP" + std::to_string(c.protocol));
        TempDir dir("rf-mcap-");
        sim::Config config = sensorTurningEvery(20);
        config.protocol = c.protocol;
        sim::Sensor sensor(config);
        sensor.start();
        const std::string path = dir.file("scans.mcap");
        std::vector<std::string> args = recordArgs(sensor, "12", path);
        args.insert(args.end(), {"--compression", c.compression, "--group", std::to_string(c.group)});
        RunResult run = runTool(args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const auto sent = sensor.sentScans();
        ASSERT_FALSE(sent.empty());
        // Also the width asked of the scene, since two characters cannot carry the same range of
        // values as three.
        const int width = c.protocol == 1 ? 2 : 3;
        EXPECT_EQ(sent[0], sim::Sensor::sceneRanges(kFirst, kLast, c.group, width)) << "the sensor measured its scene";

        const json::Value read = referenceRead(path);
        const json::Value &indexed = read.at("indexed");
        // The script reports a failed read under "error". The message after << is evaluated only
        // when the check fails, so at("error") is not reached on a good read.
        ASSERT_EQ(indexed.object.count("error"), 0u) << indexed.at("error").string;
        ASSERT_EQ(indexed.at("channels").array.size(), 2u);
        EXPECT_EQ(indexed.at("channels").array[0].at("topic").string, "/scan");
        EXPECT_EQ(indexed.at("channels").array[0].at("schema").string, "foxglove.LaserScan");
        EXPECT_EQ(indexed.at("channels").array[0].at("messageEncoding").string, "json");
        EXPECT_EQ(indexed.at("channels").array[1].at("topic").string, "/scan/record");
        EXPECT_EQ(indexed.at("channels").array[1].at("schema").string, "rangefinder.ScanRecord");
        for (const json::Value &schema : indexed.at("schemas").array)
            EXPECT_EQ(schema.at("encoding").string, "jsonschema");
        // 12 scans with one message on each of the two channels.
        EXPECT_EQ(indexed.at("statisticsMessages").number, 24);
        const auto &compressions = indexed.at("compressions").array;
        ASSERT_EQ(compressions.size(), 1u);
        EXPECT_EQ(compressions[0].string, std::string(mcap::compressionName(compression)));
        expectScansAsSent(indexed, sent, 12, c.group);
        const auto records = messagesOn(indexed, "/scan/record");
        EXPECT_EQ(records[0]->at("data").at("protocol").number, c.protocol);
        EXPECT_EQ(records[0]->at("data").at("chars").number, width);

        // The same file read a second time from front to back, without help from the index, so the
        // data section must be whole by itself.
        const json::Value &stream = read.at("stream");
        ASSERT_EQ(stream.object.count("error"), 0u) << stream.at("error").string;
        EXPECT_TRUE(stream.at("done").boolean);
        EXPECT_EQ(stream.at("messages").array.size(), 24u);
        EXPECT_EQ(stream.at("dataEndAtOpcode").number, 0x0F);
        // The CRC stored in the file against the one the script computed from the bytes.
        EXPECT_EQ(stream.at("dataSectionCrc").number, stream.at("computedDataSectionCrc").number);
    }
}

// Streams that end on a stop signal or a lost line leave a whole file:
// the open chunk, the summary and the index written, every scan in it.
TEST(McapRecording, AStreamEndedBySignalOrLostLineLeavesAWholeFile) {
    SKIP_WITHOUT_READERS();
    struct Case {
        const char *what;
        bool unplug;
        int exitCode;
        const char *words;
    };
    // 130 is the shell's convention for an end by SIGINT, 128 + 2. A lost line is a failure and
    // exits with 1, and its note has other words, so each case searches for its own.
    const Case cases[] = {{"interrupted", false, 130, " scans written"},
                          {"line lost", true, 1, " scans recorded before the line failed"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir("rf-mcap-");
        const std::string path = dir.file("stream.mcap");
        sim::Sensor sensor(sensorTurningEvery(20));
        sensor.start();
        ToolChild tool(recordArgs(sensor, "0", path));
        // Well past the first second, so that a chunk is out and another
        // open, however far the program's reading lags the sensor.
        ASSERT_TRUE(waitForScans(sensor, 120)) << "no scans came";
        if (c.unplug)
            sensor.unplug();
        else
            tool.signal(SIGINT);
        RunResult run = tool.finish();
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        // Taken from the program's own note, because the sensor may have sent more scans than the
        // program had read by then.
        const size_t scans = countBefore(run.err, c.words);
        // Half of the 120 awaited scans leaves room for that lag and still spans 60 * 20 ms = 1.2
        // s.
        ASSERT_GE(scans, 60u) << run.err;

        const json::Value read = referenceRead(path);
        const json::Value &indexed = read.at("indexed");
        ASSERT_EQ(indexed.object.count("error"), 0u) << indexed.at("error").string;
        // The chunk closed while streaming and the one that was open at the end.
        EXPECT_GE(indexed.at("chunks").number, 2);
        // Two messages a scan, so the file's statistics must agree with the count in the note.
        EXPECT_EQ(indexed.at("statisticsMessages").number, 2.0 * scans);
        expectScansAsSent(indexed, sensor.sentScans(), scans, 1);
        EXPECT_TRUE(read.at("stream").at("done").boolean);
    }
}

// Gives the path of a file ending in ".part", or an empty string when there is none or the folder
// cannot be opened. With several, the last one listed wins. A file named just ".part" does not
// count.
std::string partFileIn(const std::string &folder) {
    std::string found;
    if (DIR *d = opendir(folder.c_str())) {
        while (dirent *e = readdir(d)) {
            const std::string name = e->d_name;
            if (name.size() > 5 && name.compare(name.size() - 5, 5, ".part") == 0) found = folder + "/" + name;
        }
        closedir(d);
    }
    return found;
}

// Lines of --format json: each line's ranges.
std::vector<std::vector<int>> jsonRanges(const std::string &out) {
    std::vector<std::vector<int>> scans;
    size_t start = 0;
    for (size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1) {
        const json::Value scan = json::parse(out.substr(start, end - start));
        std::vector<int> ranges;
        for (const json::Value &p : scan.at("points").array) ranges.push_back(static_cast<int>(p.at("range").number));
        scans.push_back(ranges);
    }
    return scans;
}

TEST(McapRecording, AKilledRecordingIsReadUpToItsLastWholeChunk) {
    SKIP_WITHOUT_READERS();
    TempDir dir("rf-mcap-");
    sim::Sensor sensor(sensorTurningEvery(20));
    sensor.start();
    ToolChild tool(recordArgs(sensor, "0", dir.file("killed.mcap")));
    ASSERT_TRUE(waitForScans(sensor, 130)) << "no scans came";
    // SIGKILL cannot be caught, so the program gets no chance to close its chunk, write the
    // summary or rename the file.
    tool.signal(SIGKILL);
    tool.finish();
    // The program never renamed it into place: what it wrote is under the
    // temporary name.
    const std::string part = partFileIn(dir.path());
    ASSERT_FALSE(part.empty()) << "no partial file left";

    const json::Value read = referenceRead(part);
    EXPECT_EQ(read.at("indexed").object.count("error"), 1u) << "a file without its summary cannot be read indexed";
    const json::Value &stream = read.at("stream");
    EXPECT_FALSE(stream.at("done").boolean);
    // The killed program left no closing note, so the number of scans comes from what the reader
    // found.
    const size_t scans = messagesOn(stream, "/scan").size();
    // One second at 20 ms a scan is 50 scans.
    ASSERT_GE(scans, 50u) << "at least the first second's chunk is whole";
    const auto sent = sensor.sentScans();
    expectScansAsSent(stream, sent, scans, 1);

    // The program's own replay reads the same whole chunks, says so, and
    // serves exactly those scans.
    RunResult replay = runTool({"scan", "--replay", part, "--count", std::to_string(scans), "--format", "json"});
    ASSERT_EQ(replay.exitCode, 0) << replay.err;
    EXPECT_TRUE(contains(replay.err, "ends early")) << replay.err;
    EXPECT_TRUE(contains(replay.err, "replaying the " + std::to_string(scans) + " scans")) << replay.err;
    const auto served = jsonRanges(replay.out);
    ASSERT_EQ(served.size(), scans);
    for (size_t k = 0; k < scans; ++k) EXPECT_EQ(served[k], sent[k]) << "scan " << k;

    // Cut before its first chunk: refused, saying why.
    const std::string start = fileText(part).substr(0, 300);
    std::ofstream(dir.file("start.mcap"), std::ios::binary) << start;
    RunResult refused = runTool({"scan", "--replay", dir.file("start.mcap")});
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_TRUE(contains(refused.err, "ends before its first whole chunk")) << refused.err;
}

// A JSON recording with values no scene has (an error code among them)
// recorded again as MCAP and served from that: the same values come out.
TEST(McapRecording, ReplayGivesBackTheRecordedValuesThroughEveryFormat) {
    SKIP_WITHOUT_READERS();
    TempDir dir("rf-mcap-");
    // 5, 16 and 10 are below 20 and so count as error codes; each scan has one, at a different
    // place.
    const std::vector<std::vector<int>> original = {{1500, 1507, 5, 1521}, {2500, 2511, 2522, 16}, {3333, 10, 3335, 3336}};
    {
        std::ofstream json(dir.file("original.json"));
        for (const auto &scan : original) {
            // One object a line, its points at steps 300 to 303, the same form that jsonRanges()
            // reads.
            json << "{\"group\":1,\"chars\":3,\"points\":[";
            for (size_t i = 0; i < scan.size(); ++i)
                json << (i ? "," : "") << "{\"step\":" << 300 + i << ",\"range\":" << scan[i] << "}";
            json << "]}\n";
        }
    }
    // The window must match the steps written above. Both runs get it through with(), so the copy
    // and its replay cover the same four values of three scans.
    const std::vector<std::string> steps = {"--first", "300", "--last", "303", "--count", "3"};
    auto with = [&](std::vector<std::string> args) {
        args.insert(args.end(), steps.begin(), steps.end());
        return args;
    };
    RunResult record = runTool(with({"scan", "--replay", dir.file("original.json"), "--format", "mcap", "--output",
                                     dir.file("copy.mcap")}));
    ASSERT_EQ(record.exitCode, 0) << record.err;
    const json::Value read = referenceRead(dir.file("copy.mcap"));
    const auto laser = messagesOn(read.at("indexed"), "/scan");
    ASSERT_EQ(laser.size(), 3u);
    // In the LaserScan the error codes are gone, so the replay further down cannot get them back
    // from this channel.
    for (size_t k = 0; k < 3; ++k) EXPECT_EQ(laserMillimetres(laser[k]->at("data")), withoutErrorCodes(original[k]));

    RunResult replay = runTool(with({"scan", "--replay", dir.file("copy.mcap"), "--format", "json"}));
    ASSERT_EQ(replay.exitCode, 0) << replay.err;
    // This file was finished properly, unlike the killed one, so the note about an early end must
    // be absent.
    EXPECT_FALSE(contains(replay.err, "ends early")) << replay.err;
    // Compared with the original including 5, 16 and 10, which must have survived JSON to MCAP and
    // back.
    EXPECT_EQ(jsonRanges(replay.out), original);
}

// Needs no reference readers, so it runs without the skip: each case ends in the program's own
// refusal.
TEST(McapRecording, RefusesWhatItCannotDo) {
    TempDir dir("rf-mcap-");
    // Starts with the format's real magic and goes on with filler, so looking at the magic alone
    // would not be enough to refuse it.
    std::ofstream(dir.file("not.mcap")) << "\x89MCAP0\r\n" << std::string(40, 'x');
    struct Case {
        std::vector<std::string> args;
        const char *words;
    };
    const Case cases[] = {
        {{"scan", "--format", "mcap", "--compression", "brotli", "--output", dir.file("a.mcap")}, "--compression is"},
        {{"scan", "--format", "json", "--compression", "zstd"}, "--compression is for --format mcap"},
        {{"scan", "/dev/null", "--replay", dir.file("not.mcap")}, "not a DEVICE"},
        {{"scan", "--replay", dir.file("missing.mcap")}, "cannot read"},
        {{"scan", "--replay", dir.file("not.mcap")}, "not.mcap"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.words);
        RunResult run = runTool(c.args);
        // Wrong options and unreadable files share exit code 2, so the words in the next check are
        // what tells the cases apart.
        EXPECT_EQ(run.exitCode, 2) << run.err;
        EXPECT_TRUE(contains(run.err, c.words)) << run.err;
    }
}

}  // namespace

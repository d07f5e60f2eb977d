// A simulated range finder behind a real pseudo-terminal.
//
// The simulator holds the pty master; the program under test opens the
// slave path like any serial device. It speaks SCIP 1.1 or SCIP 2.0, answers
// only while the host's line runs at the simulator's bit rate, measures a
// simple scene (the walls of a room and an obstacle), and lets a test script
// faults into the reply to any command.
//
// It serves on a thread of its own, so a test can drive the blocking library
// on its own thread. It never writes to the console.
#ifndef RANGEFINDER_SIM_SIMSENSOR_H
#define RANGEFINDER_SIM_SIMSENSOR_H

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace sim {

// A scan as recorded: each value covers `group` steps from its own step on
// (later values over earlier ones); steps no value covers, steps past the
// turn's 1024 and values below 0 read 0. Kept as recorded, not per step, so
// that a long recording takes little more memory than its file.
struct RecordedScan {
    struct Value {
        int step;
        int range;
    };
    int group = 1;
    std::vector<Value> values;
    // The sensor time (ms) the recording gives the scan; negative when it
    // gives none. A measurement serves recorded scans at their own pace.
    double sensorTimeMs = -1;
};

struct Config {
    int protocol = 2;      // 1: SCIP 1.1, 2: SCIP 2.0
    int bitrate = 19200;   // the only host line speed it answers at
    bool usb = false;      // answers a bit rate change with status 3, as a sensor on USB does
    bool pace = false;     // the line runs at its real speed (10 bits a byte) both ways instead of at once
    double noiseMm = 0.0;  // standard deviation of range noise; 0 gives the exact scene
    unsigned seed = 1;     // for the noise and for garbage
    // At a wrong host line speed: send random bytes back for what it receives,
    // as a real line does, instead of staying silent.
    bool garbageAtWrongRate = false;
    // A measurement asked for 0 scans streams until "QT" or "RS", as a real
    // sensor does; when false it sends only the command's own reply.
    bool endlessOnZeroScans = true;
    // The sensor's clock: the count it shows at start-up (ms; its time
    // stamps carry the low 24 bits, so a start near 2^24 = 16777216 crosses
    // the wrap) and how fast it runs against the host's clock (parts per
    // million; positive runs fast).
    long long clockStartMs = 0;
    double clockDriftPpm = 0;
    // A measurement takes a scan every this many milliseconds of the host's
    // clock, skipping the scans that fall while a block is still being sent
    // and the scan interval's turns after each one sent (its command's
    // digit); 0 takes the next scan as soon as the last block is out.
    double scanPeriodMs = 0;
    // Each block of a measurement leaves between 0 and this many
    // milliseconds (evenly spread) after its scan was taken.
    double deliveryJitterMs = 0;
    // This share of the blocks (0 to 1, drawn at random) leaves this many
    // milliseconds after its scan instead, as a sensor busy with something
    // else now and then sends late.
    double longDelayShare = 0;
    double longDelayMs = 0;
    // Scans to serve instead of the scene: scan k of the sensor's life
    // serves replay[k % replay.size()].
    std::vector<RecordedScan> replay;
};

// When the sensor took one scan: its clock's count then (not wrapped; the
// time stamp it sent is the low 24 bits) and the host's clocks at that
// instant (CLOCK_MONOTONIC and CLOCK_REALTIME seconds).
struct ScanTruth {
    unsigned long long sensorMs = 0;
    double hostMonotonic = 0;
    double hostRealtime = 0;
};

// A reply as the sensor would send it, one entry a line, each written as it
// stands (a line normally ends in its line feed). Two entries are markers:
// kPause makes the sensor fall silent for 600 ms there (longer than the
// host's half-second read time-out), and kUnplug closes the master there, as
// if the cable were pulled.
using Lines = std::vector<std::string>;
extern const std::string kPause;
extern const std::string kUnplug;

// A fault rewrites the reply that the sensor would send to one command.
using Fault = std::function<void(Lines &reply)>;

namespace faults {
Fault silence();                               // no reply at all
Fault wrongEcho(const std::string &echoLine);  // echo replaced by this line
Fault status(const std::string &code);      // status replaced: two characters and, in SCIP 2.0, their check character
Fault statusLine(const std::string &line);  // status line replaced as it stands
Fault dropEndLine();                        // the reply's last line (its end line) is not sent
Fault keepLines(size_t n);                  // only the first n lines, then silence
Fault insertLines(size_t at, const Lines &lines);  // extra lines before line `at`
Fault cutLine(size_t index,
              size_t keep);  // line `index` cut after `keep` characters, then a pause, then the rest of the reply
Fault replaceLine(size_t index, const std::string &line);
Fault corrupt(size_t index, size_t column, char c);  // one character of one line changed
Fault replace(const Lines &whole);                   // the whole reply replaced
Fault unplugAfter(size_t lines);                     // the master closes after n lines
Fault chain(std::vector<Fault> all);                 // several faults, in order
}  // namespace faults

class Sensor {
public:
    explicit Sensor(const Config &config = Config());
    ~Sensor();  // stops serving and closes the pty
    Sensor(const Sensor &) = delete;
    Sensor &operator=(const Sensor &) = delete;

    // The slave device path to open, valid from construction on.
    const std::string &path() const;

    // Starts serving on a background thread; stop() ends it (also on
    // destruction). Both are idempotent. The pty stays open across stop(), so
    // serving can start again; only destruction or unplug closes it.
    void start();
    void stop();

    // Closes the master now: every read on the slave then fails at once.
    void unplug();
    // Reboots the sensor as a power dip would: a running measurement stops,
    // the laser goes off and the line returns to the configured bit rate;
    // the sensor stays silent until the host speaks.
    void reset();

    // The next `times` commands whose line starts with `prefix` get their
    // reply rewritten by the fault; times < 0: every such command. A
    // measurement's data blocks are replies of their own, matched by the
    // block's echo line (so a prefix "MD" also matches them); the fault then
    // applies to one block. Every reply, a command's or a block, uses up one
    // match: inject("MD", f, 2) rewrites the command's reply and its first
    // block. The oldest matching fault applies; only one per reply.
    void inject(const std::string &prefix, Fault fault, int times = 1);

    // Every line that the sensor took from the host at its own bit rate, in
    // order, each with its line feed (empty lines "\n" included). Only the
    // last 10000 lines are kept, so that a long run stays bounded.
    std::vector<std::string> received() const;
    // The same without the empty lines: the commands alone.
    std::vector<std::string> commands() const;

    // The sensor's present state.
    int protocol() const;
    int bitrate() const;
    bool laserOn() const;
    bool timeAdjust() const;

    // The ranges of the scene (without noise) for a step range and grouping,
    // one value a group, exactly as a scan with that many characters a value
    // would carry them (values beyond the encoding's maximum are clipped).
    // A group's value is its nearest echo; 0 when none of its steps has one.
    static std::vector<int> sceneRanges(int first, int last, int group, int width);

    // The values actually sent in each scan so far, oldest first; only the
    // last 1000 scans are kept, so that a long run stays bounded.
    std::vector<std::vector<int>> sentScans() const;

    // When each scan so far was taken, oldest first, in the order of
    // sentScans(); the last 100000 are kept.
    std::vector<ScanTruth> truths() const;

    // Bytes written to the line so far.
    unsigned long long bytesSent() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Six-bit character encoding of the SCIP line protocol, as the sensor sends it.
std::string encode(int value, int width);
// The check character of a SCIP 2.0 line: the low six bits of the sum of its
// characters, plus 0x30.
char checkChar(const std::string &text);

}  // namespace sim

#endif

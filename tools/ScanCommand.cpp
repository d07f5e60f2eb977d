/*
 * Takes scans from a sensor, or from a recording served by the built-in one, and writes them as
 * text, a picture or a recording. runScan settles the options and opens the outputs, then
 * streamScans calls its sink for each scan. The sink writes the scan, keeps a copy when a picture
 * is due and checks that the output still takes data. Afterwards the recordings are closed, the
 * output file is committed and the picture drawn, in that order. The closing note and the exit
 * status follow from how the run ended and what got out.
 */
#include "Commands.h"
#include "DataStream.h"
#include "LinkOptions.h"
#include "McapRecording.h"
#ifdef RF_HAVE_ROS
#include "BagFormat.h"
#endif
#include "Output.h"
#include "Recordings.h"
#include "ScanWriters.h"

#include <Errors.h>
#include <ScanAcquire.h>
#include <SensorLink.h>
#include <StopSignals.h>

#include <cerrno>
#include <csignal>
#include <optional>
#include <stdio_ext.h>
#include <unistd.h>
#include <string>

namespace cli {

namespace {

// Bag is listed in each build, but formatNamed gives it only where the ROS part is built; without
// that part the name is refused like an unknown one.
enum class Format {
    Table,
    Csv,
    Json,
    Svg,
    Mcap,
    Bag
};

Format formatNamed(const std::string &name) {
    if (name == "table") return Format::Table;
    if (name == "csv") return Format::Csv;
    if (name == "json") return Format::Json;
    if (name == "svg") return Format::Svg;
    if (name == "mcap") return Format::Mcap;
#ifdef RF_HAVE_ROS
    if (name == "bag") return Format::Bag;
    throw UsageError("--format is table, csv, json, svg, mcap or bag, not '" + name + "'");
#else
    throw UsageError("--format is table, csv, json, svg or mcap, not '" + name + "'");
#endif
}

// "scan 3 of 10" on the standard error stream while a finite run goes on,
// when that is a terminal someone watches.
class Progress {
public:
    // Stays silent for a single scan, for an endless run, whose count is 0, and when the standard
    // error stream is no terminal.
    explicit Progress(int count) : count_(count), shown_(count > 1 && isatty(STDERR_FILENO)) {}
    void show(long done) {
        if (!shown_) return;
        // The carriage return writes over the previous figure and leaves the line open, so
        // finish() has to close it before the closing notes.
        fprintf(stderr, "\rscan %ld of %d", done, count_);
        fflush(stderr);
        written_ = true;
    }
    void finish() {
        // Ends the line only if one was begun, so a silent run gets no stray empty line.
        if (written_) fputc('\n', stderr);
        written_ = false;
    }

private:
    int count_;
    bool shown_;
    bool written_ = false;
};

// The switch names each format and has no default, so a compiler can warn when a new one is added
// without a decision here.
void writeScan(FILE *out, Format format, const Scan &scan, int every) {
    switch (format) {
        case Format::Table: writeTable(out, scan, every); break;
        case Format::Csv: writeCsv(out, scan); break;
        case Format::Json: writeJson(out, scan); break;
        case Format::Svg: break;   // drawn once all have come
        case Format::Mcap: break;  // written by its recording
        case Format::Bag: break;   // written by its recording
    }
}

// The words end the closing note, after its semicolon. With SIGINT and SIGTERM ruled out, the
// signal left is SIGHUP.
const char *endWords(const RunSummary &summary) {
    switch (summary.end) {
        case RunEnd::Count: return "count reached";
        case RunEnd::Duration: return "duration over";
        case RunEnd::Signal:
            return summary.signal == SIGINT ? "interrupted" : summary.signal == SIGTERM ? "terminated" : "hung up";
        case RunEnd::ReaderGone: break;  // said on its own
    }
    return "";
}

// Goes from checks that cost nothing to steps that do: the options, then the output files, then
// the sensor. Usage errors thus come up before the laser goes on. A new check belongs above the
// opening of the files unless, like the terminal check, it depends on them.
int runScan(const Args &args, Console &console) {
    LinkTarget target = streamingTarget(args);
    ScanRequest request = scanRequestFrom(args, 1);
    Format format = formatNamed(args.text("format", "table"));
    int every = args.number("every", 1, 1, 1024);
    std::string outputPath = args.text("output", "");
    std::string svgPath = args.text("svg", "");
    if (args.has("replay")) {
        if (!target.device.empty()) throw UsageError("--replay serves a recording from the built-in sensor, not a DEVICE");
        // The recording is loaded whole before the sensor link is made, so an unreadable file ends
        // the command here.
        target.simReplay = loadRecording(args.text("replay", ""));
    }
    mcap::WriterOptions mcapOptions;
    // The order inside matters: compressionNamed fills in mcapOptions.compression, and only then
    // can compressionBuiltIn judge it. A name that is known but not built in gets the same error
    // as an unknown one, and the message lists what this build has.
    if (args.has("compression") &&
        (!mcap::compressionNamed(args.text("compression", ""), mcapOptions.compression) ||
         !mcap::compressionBuiltIn(mcapOptions.compression)))
        throw UsageError("--compression is " + std::string(mcap::compressionBuiltIn(mcap::Compression::Zstd) ? "zstd, " : "") +
                         (mcap::compressionBuiltIn(mcap::Compression::Lz4) ? "lz4, " : "") + "or none in this build, not '" +
                         args.text("compression", "") + "'");
    if (args.has("compression") && format != Format::Mcap) throw UsageError("--compression is for --format mcap");
    // A picture holds its scans in memory until the end, so the count must bound them. --duration
    // 5 with --svg is refused too, as a duration alone leaves the count at 0; adding --count 100
    // makes it pass.
    if (request.count == 0 && (format == Format::Svg || !svgPath.empty()))
        throw UsageError("a picture needs a finite --count");
    // Opened before the sensor is asked, so a bad path costs no scan.
    std::optional<OutputFile> output, picture;
    if (!outputPath.empty()) output.emplace(outputPath);
    if (!svgPath.empty()) picture.emplace(svgPath);
    // From here on the code writes to one stream, whether that is the file or the standard output;
    // the name in "where" is for error messages.
    FILE *out = output ? output->stream() : console.data();
    const std::string where = output ? outputPath : "the standard output";
    if (format == Format::Mcap && !output && isatty(STDOUT_FILENO))
        throw UsageError("an MCAP recording is binary: give --output FILE, or send the standard output elsewhere");
    std::optional<McapScanWriter> recording;
    if (format == Format::Mcap) recording.emplace(out, mcapOptions);
#ifdef RF_HAVE_ROS
    std::optional<BagRecording> bag;
    if (format == Format::Bag) {
        // The bag gets the OutputFile itself and not just the stream, and it cannot go to the
        // standard output, which may be a pipe that does not seek.
        if (!output) throw UsageError("a bag is written with seeks: give --output FILE");
        bag.emplace(*output);
    }
#endif

    StopSignals signals;
    std::vector<Scan> kept;  // for the picture
    Progress progress(request.count);
    // The CSV header waits for the first scan, so a sensor that fails before it leaves no lone
    // header on the standard output. A run that ends normally without a scan gets its header after
    // the stream.
    bool headerDue = format == Format::Csv;
    long notWritten = 0;  // scans a stop left unwritten, or not whole, as the reader stopped reading
    // Called by streamScans through the wrapper below. False means that the reader is gone and
    // ends the run without counting this scan; other write errors go to failedToWrite with the
    // output's name.
    auto sink = [&](const Scan &scan) {
        if (headerDue) writeCsvHeader(out);
        headerDue = false;
        writeScan(out, format, scan, every);
        if (recording) recording->write(scan);
#ifdef RF_HAVE_ROS
        if (bag) bag->write(scan);
#endif
        // Kept before the write is checked, so a picture also shows the scan during which the
        // reader went away. Without a picture nothing is kept, and an endless run does not grow in
        // memory.
        if (format == Format::Svg || picture) kept.push_back(scan);
        // Every scan is out before the next is waited for.
        if (int error = writeFailure(out)) {
            // EPIPE means that the other end of a pipe was closed, as when the output goes to
            // head. That is a way for a run to end and not an error to throw.
            if (error == EPIPE) return false;
            failedToWrite(where, error);
        }
        // The scan still counts as taken, and the closing note subtracts it: 10 taken with 1 cut
        // short reads as 9 written.
        if (unwrittenBytes(out) > 0) ++notWritten;
        progress.show(scan.index + 1);
        return true;
    };
    // The recordings closed whole, and the output checked for a failed write.
    auto closeRecordings = [&] {
        // The recordings finish first, as that can still write to the stream; checkWritten then
        // covers those last bytes too.
        if (recording) recording->finish();
#ifdef RF_HAVE_ROS
        if (bag) bag->close();
#endif
        checkWritten(out, where);
    };
    RunSummary summary;
    long recorded = 0;  // scans in the recording so far
    // Only MCAP and bag files are worth keeping after a line failure. For the other formats the
    // exception passes by commit(), so an --output file is not put in place.
    bool keptOnLineLoss = recording.has_value();  // a recording closed whole when the line fails
#ifdef RF_HAVE_ROS
    keptOnLineLoss = keptOnLineLoss || bag.has_value();
#endif
    try {
        SensorLink link(target);
#ifdef RF_HAVE_ROS
        // The bag needs the open port for its description, so this waits for the link but comes
        // before the first scan.
        if (bag) bag->describe(link.port());
#endif
        summary = streamScans(link, request, signals, [&](const Scan &scan) {
            if (!sink(scan)) return false;
            // Counted here because the summary is not assigned when streamScans throws. Scans the
            // sink declined are left out.
            ++recorded;
            return true;
        });
    } catch (const SensorError &) {
        // A recording that holds scans is kept whole when the line is lost.
        if (keptOnLineLoss && recorded > 0) {
            // Closed before the commit, so the file put in place is a complete recording. With no
            // scan recorded both steps are skipped.
            closeRecordings();
            if (output) output->commit();
            note("%ld scans recorded before the line failed", recorded);
        }
        // The failure goes on even when the recording was saved, so the command does not end as a
        // success.
        throw;
    }
    progress.finish();
    if (summary.end == RunEnd::ReaderGone) {
        // Nobody reads what is left: drop it, so that no later flush fails.
        __fpurge(out);
        clearerr(out);
    } else {
        // Still due only when no scan came: the CSV output then consists of its header alone.
        if (headerDue) writeCsvHeader(out);
        // The picture can only be drawn now that the scans are all in. It goes out before
        // closeRecordings, whose check then covers it.
        if (format == Format::Svg) writeSvg(out, kept);
        closeRecordings();
    }
    // Known only while the stream is open.
    const bool cutShort = unwrittenBytes(out) > 0;
    if (output) output->commit();
    // Comes after the main output and also when that output's reader went away, since the picture
    // has a file of its own.
    if (picture) {
        writeSvg(picture->stream(), kept);
        picture->commit();
        note("picture of the scan written to %s", svgPath.c_str());
    }
    // With 3 scans whole, their indexes are 0 to 2, and the scan that failed has index 3, so one
    // number serves for both the count and the scan named in the note.
    if (summary.end == RunEnd::ReaderGone) {
        // The scan whose write failed is the first that did not get out
        // whole; some of it may have.
        note("%ld scans written whole, %ld lost; the reader of the data went away before scan %ld got out whole",
             summary.scans, summary.lost, summary.scans);
        // An endless run has no other way to end; a finite one's data did not all get out.
        const bool endless = request.count == 0 && request.durationSeconds == 0;
        // With --count 0 and no duration, a reader that closes the pipe is the expected end and
        // gives success. With --count 100 or --duration 5 data is missing, so the status is a
        // failure.
        return endless ? kExitOk : kExitSensor;
    }
    // The cut is told in two ways. A picture or an MCAP recording is one whole, so the note says
    // that it is incomplete; for the line formats the scans that did not get out can be counted.
    if (cutShort) {
        // Only a stop cuts the output short; it is no write failure.
        const std::string cut = format == Format::Mcap || format == Format::Svg
                                    ? "the " + std::string(format == Format::Svg ? "picture" : "recording") +
                                          " did not get out whole"
                                    : std::to_string(notWritten) + " not written whole";
        note("%ld scans written, %ld lost; %s; %s: the reader of the data stopped reading", summary.scans - notWritten,
             summary.lost, endWords(summary), cut.c_str());
    } else if (request.count != 1 || summary.lost > 0 || summary.end != RunEnd::Count) {
        // A plain single scan that worked stays without a closing note. Any other count, a lost
        // scan or an early end gets one.
        note("%ld scans written, %ld lost; %s", summary.scans, summary.lost, endWords(summary));
    }
    // After a signal the status tells which one it was, for example 130 for SIGINT, so a calling
    // script can see that the run was stopped.
    return summary.end == RunEnd::Signal ? StopSignals::exitStatus(summary.signal) : kExitOk;
}

}  // namespace

// The pieces of help about bags are compiled under the same condition as the format itself, so the
// text offers only what formatNamed accepts. In the option table, true marks the options that the
// usage shows with a value; --no-time-sync has none.
Command scanCommand() {
    return {"scan", "take scans and write every value with its angle, range and x/y",
            "usage: rangefinder scan [DEVICE] [--first N] [--last N] [--group N] [--chars 2|3]\n"
            "                        [--count N] [--duration SECONDS] [--no-time-sync]\n"
            "                        [--format table|csv|json|svg|mcap"
#ifdef RF_HAVE_ROS
            "|bag"
#endif
            "]\n"
            "                        [--output FILE] [--every N] [--svg FILE] [--replay FILE]\n"
            "                        [--compression zstd|lz4|none]\n"
            "\n"
            "Starts a continuous measurement (SCIP2; repeated single scans in SCIP1), takes\n"
            "one scan, or --count scans, or scans until interrupted, turns the laser off and\n"
            "writes each value as its scan arrives: its step, angle (radians and degrees; 0\n"
            "is straight ahead, positive to the left), range in millimetres, and x (ahead) and\n"
            "y (left) in millimetres, with the scan's sequence number, the sensor's time stamp\n"
            "and the estimated time at which the sensor took it. Ranges below 20 mm are the\n"
            "sensor's error codes; the picture leaves them out. SIGINT, SIGTERM and SIGHUP end\n"
            "a run cleanly: laser off, everything that arrived written, exit status 130, 143\n"
            "or 129; a reader of the data that takes nothing for 2 s after the signal gets\n"
            "no more, and the closing line counts the scan cut short. A reader of the data\n"
            "that goes away ends it too, with status 0 for an endless run (--count 0 without\n"
            "--duration) and 1 for a finite one, whose data did not all get out. Lost scans\n"
            "are reported on the standard error stream with their reason.\n"
            "\n" RF_DEVICE_HELP "  --first N, --last N the step range, 0 to 1023 (default 44 to 725)\n"
            "  --group N           steps merged into one value, 1 to 99 (default 1)\n"
            "  --chars 2|3         characters a value (default 3; SCIP1 always sends 2)\n"
            "  --count N           scans to take, 0 (until interrupted) to 999999 (default 1)\n"
            "  --duration SECONDS  stop after this long (with no --count: scans until then)\n"
            "  --no-time-sync      SCIP2: start without first reading the sensor's clock in\n"
            "                      its time-adjust mode (for sensors that refuse it; the\n"
            "                      scans' host times are then less sure in the first seconds)\n"
            "  --format F          table (default), csv (with a header row), json (one object\n"
            "                      per scan per line, which `rangefinder sim --replay` serves),\n"
            "                      svg (a top-down picture, heading up; finite runs only),\n"
            "                      mcap (a recording that Foxglove opens: foxglove.LaserScan\n"
            "                      on /scan, every raw value on /scan/record; binary, so\n"
            "                      with --output or a redirected standard output)\n"
#ifdef RF_HAVE_ROS
            "                      or bag (a ROS 1 bag, with --output: sensor_msgs/LaserScan\n"
            "                      on /scan in metres, as rangefinder_node publishes them)\n"
#endif
            "  --output FILE       write there instead of the standard output (whole or not\n"
            "                      at all: via a temporary file renamed into place)\n"
            "  --every N           table only: show every N-th value\n"
            "  --svg FILE          also write the picture to FILE\n"
            "  --replay FILE       the built-in sensor serves the scans recorded in FILE (JSON\n"
            "                      lines or MCAP, as --format json and mcap write them"
#ifdef RF_HAVE_ROS
            ",\n                      or the LaserScan messages of a ROS 1 bag"
#endif
            ")\n"
            "  --compression C     mcap only: how its chunks are compressed (default zstd\n"
            "                      where built in)\n",
            linkOptions({{"first", true},
                         {"last", true},
                         {"group", true},
                         {"chars", true},
                         {"count", true},
                         {"duration", true},
                         {"no-time-sync", false},
                         {"format", true},
                         {"output", true},
                         {"every", true},
                         {"svg", true},
                         {"replay", true},
                         {"compression", true}}),
            runScan};
}

}  // namespace cli

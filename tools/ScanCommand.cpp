#include "Commands.h"
#include "LinkOptions.h"
#include "Output.h"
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

enum class Format {
    Table,
    Csv,
    Json,
    Svg
};

Format formatNamed(const std::string &name) {
    if (name == "table") return Format::Table;
    if (name == "csv") return Format::Csv;
    if (name == "json") return Format::Json;
    if (name == "svg") return Format::Svg;
    throw UsageError("--format is table, csv, json or svg, not '" + name + "'");
}

// "scan 3 of 10" on the standard error stream while a finite run goes on,
// when that is a terminal someone watches.
class Progress {
public:
    explicit Progress(int count) : count_(count), shown_(count > 1 && isatty(STDERR_FILENO)) {}
    void show(long done) {
        if (!shown_) return;
        fprintf(stderr, "\rscan %ld of %d", done, count_);
        fflush(stderr);
        written_ = true;
    }
    void finish() {
        if (written_) fputc('\n', stderr);
        written_ = false;
    }

private:
    int count_;
    bool shown_;
    bool written_ = false;
};

void writeScan(FILE *out, Format format, const Scan &scan, int every) {
    switch (format) {
        case Format::Table: writeTable(out, scan, every); break;
        case Format::Csv: writeCsv(out, scan); break;
        case Format::Json: writeJson(out, scan); break;
        case Format::Svg: break;  // drawn once all have come
    }
}

const char *endWords(const RunSummary &summary) {
    switch (summary.end) {
        case RunEnd::Count: return "count reached";
        case RunEnd::Duration: return "duration over";
        case RunEnd::Signal:
            return summary.signal == SIGINT ? "interrupted" : summary.signal == SIGTERM ? "terminated" : "hung up";
        case RunEnd::ReaderGone: return "the reader of the data went away";
    }
    return "";
}

int runScan(const Args &args, Console &console) {
    std::vector<std::string> rest;
    LinkTarget target = linkTarget(args, 0, rest);
    target.simScanPeriodMs = kRealScanPeriodMs;
    ScanRequest request = scanRequestFrom(args, 1);
    Format format = formatNamed(args.text("format", "table"));
    int every = args.number("every", 1, 1, 1024);
    std::string outputPath = args.text("output", "");
    std::string svgPath = args.text("svg", "");
    if (request.count == 0 && (format == Format::Svg || !svgPath.empty()))
        throw UsageError("a picture needs a finite --count");
    // Opened before the sensor is asked, so a bad path costs no scan.
    std::optional<OutputFile> output, picture;
    if (!outputPath.empty()) output.emplace(outputPath);
    if (!svgPath.empty()) picture.emplace(svgPath);
    FILE *out = output ? output->stream() : console.data();
    const std::string where = output ? outputPath : "the standard output";

    StopSignals signals;
    std::vector<Scan> kept;  // for the picture
    Progress progress(request.count);
    bool headerDue = format == Format::Csv;
    auto sink = [&](const Scan &scan) {
        if (headerDue) writeCsvHeader(out);
        headerDue = false;
        writeScan(out, format, scan, every);
        if (format == Format::Svg || picture) kept.push_back(scan);
        // Every scan is out before the next is waited for.
        if (int error = writeFailure(out)) {
            if (error == EPIPE) return false;
            failedToWrite(where, error);
        }
        progress.show(scan.index + 1);
        return true;
    };
    RunSummary summary;
    {
        SensorLink link(target);
        summary = streamScans(link, request, signals, sink);
    }
    progress.finish();
    if (summary.end == RunEnd::ReaderGone) {
        // Nobody reads what is left: drop it, so that no later flush fails.
        __fpurge(out);
        clearerr(out);
    } else {
        if (headerDue) writeCsvHeader(out);
        if (format == Format::Svg) writeSvg(out, kept);
        checkWritten(out, where);
    }
    if (output) output->commit();
    if (picture) {
        writeSvg(picture->stream(), kept);
        picture->commit();
        note("picture of the scan written to %s", svgPath.c_str());
    }
    if (request.count != 1 || summary.lost > 0 || summary.end != RunEnd::Count)
        note("%ld scans written, %ld lost; %s", summary.scans, summary.lost, endWords(summary));
    return summary.end == RunEnd::Signal ? StopSignals::exitStatus(summary.signal) : kExitOk;
}

}  // namespace

Command scanCommand() {
    return {"scan", "take scans and write every value with its angle, range and x/y",
            "usage: rangefinder scan [DEVICE] [--first N] [--last N] [--group N] [--chars 2|3]\n"
            "                        [--count N] [--duration SECONDS] [--format table|csv|json|svg]\n"
            "                        [--output FILE] [--every N] [--svg FILE]\n"
            "\n"
            "Starts a continuous measurement (SCIP2; repeated single scans in SCIP1), takes\n"
            "one scan, or --count scans, or scans until interrupted, turns the laser off and\n"
            "writes each value as its scan arrives: its step, angle (radians and degrees; 0\n"
            "is straight ahead, positive to the left), range in millimetres, and x (ahead) and\n"
            "y (left) in millimetres, with the scan's sequence number, the sensor's time stamp\n"
            "and the estimated time at which the sensor took it. Ranges below 20 mm are the\n"
            "sensor's error codes; the picture leaves them out. SIGINT, SIGTERM and SIGHUP end\n"
            "a run cleanly: laser off, everything that arrived written, exit status 130, 143\n"
            "or 129. Lost scans are reported on the standard error stream with their reason.\n"
            "\n" RF_DEVICE_HELP "  --first N, --last N the step range, 0 to 1023 (default 44 to 725)\n"
            "  --group N           steps merged into one value, 1 to 99 (default 1)\n"
            "  --chars 2|3         characters a value (default 3; SCIP1 always sends 2)\n"
            "  --count N           scans to take, 0 (until interrupted) to 999999 (default 1)\n"
            "  --duration SECONDS  stop after this long (with no --count: scans until then)\n"
            "  --format F          table (default), csv (with a header row), json (one object\n"
            "                      per scan per line, which `rangefinder sim --replay` serves)\n"
            "                      or svg (a top-down picture, heading up; finite runs only)\n"
            "  --output FILE       write there instead of the standard output (whole or not\n"
            "                      at all: via a temporary file renamed into place)\n"
            "  --every N           table only: show every N-th value\n"
            "  --svg FILE          also write the picture to FILE\n",
            linkOptions({{"first", true},
                         {"last", true},
                         {"group", true},
                         {"chars", true},
                         {"count", true},
                         {"duration", true},
                         {"format", true},
                         {"output", true},
                         {"every", true},
                         {"svg", true}}),
            runScan};
}

}  // namespace cli

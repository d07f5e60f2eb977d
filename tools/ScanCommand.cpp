#include "Commands.h"
#include "Errors.h"
#include "Output.h"
#include "ScanAcquire.h"
#include "ScanWriters.h"
#include "SensorLink.h"

#include <optional>
#include <string>

namespace cli {

namespace {

enum class Format { Table, Csv, Json, Svg };

Format formatNamed(const std::string &name) {
    if (name == "table") return Format::Table;
    if (name == "csv") return Format::Csv;
    if (name == "json") return Format::Json;
    if (name == "svg") return Format::Svg;
    throw UsageError("--format is table, csv, json or svg, not '" + name + "'");
}

ScanRequest requestFrom(const Args &args) {
    ScanRequest request;
    request.first = args.number("first", request.first, 0, 1023);
    request.last = args.number("last", request.last, 0, 1023);
    if (request.last < request.first) throw UsageError("--last lies before --first");
    request.group = args.number("group", request.group, 1, 99);
    request.chars = args.number("chars", request.chars, 2, 3);
    request.count = args.number("count", request.count, 1, 99);
    return request;
}

void write(FILE *out, Format format, const std::vector<Scan> &scans, int every) {
    switch (format) {
    case Format::Table: writeTable(out, scans, every); break;
    case Format::Csv: writeCsv(out, scans); break;
    case Format::Json: writeJson(out, scans); break;
    case Format::Svg: writeSvg(out, scans); break;
    }
}

int runScan(const Args &args, Console &console) {
    std::vector<std::string> rest;
    LinkTarget target = linkTarget(args, 0, rest);
    ScanRequest request = requestFrom(args);
    Format format = formatNamed(args.text("format", "table"));
    int every = args.number("every", 1, 1, 1024);
    std::string outputPath = args.text("output", "");
    std::string svgPath = args.text("svg", "");
    // Opened before the sensor is asked, so a bad path costs no scan.
    std::optional<OutputFile> output, picture;
    if (!outputPath.empty()) output.emplace(outputPath);
    if (!svgPath.empty()) picture.emplace(svgPath);

    std::vector<Scan> scans;
    {
        SensorLink link(target);
        scans = acquireScans(link, request);
    }
    write(output ? output->stream() : console.data(), format, scans, every);
    if (output) output->commit();
    if (picture) {
        writeSvg(picture->stream(), scans);
        picture->commit();
        note("picture of the scan written to %s", svgPath.c_str());
    }
    return kExitOk;
}

}  // namespace

Command scanCommand() {
    return {"scan", "take scans and write every value with its angle, range and x/y",
            "usage: rangefinder scan [DEVICE] [--first N] [--last N] [--group N] [--chars 2|3]\n"
            "                        [--count N] [--format table|csv|json|svg] [--output FILE]\n"
            "                        [--every N] [--svg FILE]\n"
            "\n"
            "Turns the laser on, takes one scan (or --count scans: a continuous measurement\n"
            "in SCIP2, repeated single scans in SCIP1), turns the laser off and writes each\n"
            "value: its step, angle (radians and degrees; 0 is straight ahead, positive to\n"
            "the left), range in millimetres, and x (ahead) and y (left) in millimetres.\n"
            "Ranges below 20 mm are the sensor's error codes; the picture leaves them out.\n"
            "\n" RF_DEVICE_HELP
            "  --first N, --last N the step range, 0 to 1023 (default 44 to 725)\n"
            "  --group N           steps merged into one value, 1 to 99 (default 1)\n"
            "  --chars 2|3         characters a value (default 3; SCIP1 always sends 2)\n"
            "  --count N           scans to take, 1 to 99 (default 1)\n"
            "  --format F          table (default), csv (with a header row), json (one object\n"
            "                      per scan per line, which `rangefinder sim --replay` serves)\n"
            "                      or svg (a top-down picture, heading up)\n"
            "  --output FILE       write there instead of the standard output (whole or not\n"
            "                      at all: via a temporary file renamed into place)\n"
            "  --every N           table only: show every N-th value\n"
            "  --svg FILE          also write the picture to FILE\n",
            linkOptions({{"first", true},
                         {"last", true},
                         {"group", true},
                         {"chars", true},
                         {"count", true},
                         {"format", true},
                         {"output", true},
                         {"every", true},
                         {"svg", true}}),
            runScan};
}

}  // namespace cli

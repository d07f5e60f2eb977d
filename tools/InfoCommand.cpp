/*
 * Connects to the sensor, reads all its reports in one go and only then writes them, as text or as
 * one JSON object. The two formats share the reports but decide differently what to leave out:
 * text skips empty reports, JSON goes by the protocol version. A final flush and check turns lost
 * output into an error.
 */
#include "Commands.h"
#include "LinkOptions.h"
#include "Output.h"

#include <Errors.h>
#include <JsonText.h>
#include <SensorLink.h>
#include <SensorReports.h>

#include <string>

namespace cli {

namespace {

void check(int result, const char *what) {
    if (result != 0) throw SensorError(std::string(what) + " failed (result " + std::to_string(result) + ")");
}

// An empty report leaves no trace, not even its title, so the caller can pass every report without
// asking which protocol is spoken.
void writeText(FILE *out, const char *title, const ReportFields &fields) {
    if (fields.empty()) return;
    fprintf(out, "%s:\n", title);
    for (const auto &[name, value] : fields) fprintf(out, "  %s:%s\n", name.c_str(), value.c_str());
}

// Values go in as JSON strings even where they look like numbers, just as the sensor sent them in
// its report.
std::string jsonObjectOf(const ReportFields &fields) {
    json::JsonObject object;
    for (const auto &[name, value] : fields) object.text(name, value);
    return object.json();
}

int runInfo(const Args &args, Console &console) {
    std::vector<std::string> rest;
    // With 0 trailing arguments the only positional allowed is the DEVICE; a second one is a usage
    // error.
    const LinkTarget target = linkTarget(args, 0, rest);
    const std::string format = args.text("format", "text");
    // Checked before the link is opened, so a mistyped format doesn't cost a connection.
    if (format != "text" && format != "json") throw UsageError("--format is text or json, not '" + format + "'");
    SensorLink link(target);
    // Comes before the reports are read, since SCIP2 has more of them. On a sensor that already
    // speaks SCIP2 the option does nothing.
    if (link.version() == 1 && args.has("scip2")) check(switchToScip2(link.port()), "switching to SCIP2");
    const SensorReports reports = readSensorReports(link.port());
    FILE *out = console.data();
    if (format == "json") {
        json::JsonObject all;
        all.text("device", link.device()).number("protocol", link.version()).number("bitrate", link.lineRate());
        // raw() because the value is a finished JSON object; as text it would end up as a quoted
        // string.
        all.raw("version", jsonObjectOf(reports.version));
        // In SCIP1 these keys are absent, not empty objects.
        if (link.version() == 2) {
            all.raw("parameters", jsonObjectOf(reports.parameters)).raw("status", jsonObjectOf(reports.status));
            // The two times appear together or not at all. A double holds the milliseconds exactly
            // up to 2^53.
            if (reports.clocks)
                all.number("host_time", reports.hostTime)
                    .number("sensor_time_ms", static_cast<double>(reports.sensorTimeMs));
        }
        fprintf(out, "%s\n", all.json().c_str());
    } else {
        fprintf(out, "device: %s\nprotocol: SCIP%s\nline: %d bps\n", link.device().c_str(),
                link.version() == 1 ? "1.1" : "2.0", link.lineRate());
        writeText(out, "version report", reports.version);
        writeText(out, "parameter report", reports.parameters);
        writeText(out, "status report", reports.status);
        if (reports.clocks)
            fprintf(out, "host time: %.6f s since the Epoch\nsensor time: %llu ms since boot\n", reports.hostTime,
                    reports.sensorTimeMs);
    }
    // Must be the last step: it flushes what is still buffered and throws if any earlier write
    // failed, so success is returned only for complete output.
    checkWritten(out, "the standard output");
    return kExitOk;
}

}  // namespace

Command infoCommand() {
    return {"info", "show the sensor's version, parameters, status and time",
            "usage: rangefinder info [DEVICE] [--scip2] [--format text|json]\n"
            "\n"
            "Connects (SCIP1 or SCIP2, at 19200, 57600 or 115200 bps) and writes the\n"
            "sensor's reports to the standard output: in SCIP2 the version, parameter and\n"
            "status reports and the host and sensor time, in SCIP1 the version report.\n"
            "Each report field shows as NAME:value, without the line's check character.\n"
            "\n" RF_DEVICE_HELP "  --scip2             switch a SCIP1 sensor to SCIP2 first (it stays in SCIP2)\n"
            "  --format text|json  text (default), or one JSON object: device, protocol,\n"
            "                      bitrate, each report as an object of its fields, and in\n"
            "                      SCIP2 host_time and sensor_time_ms\n",
            linkOptions({{"scip2", false}, {"format", true}}), runInfo};
}

}  // namespace cli

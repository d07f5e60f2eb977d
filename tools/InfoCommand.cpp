#include "Commands.h"
#include "LinkOptions.h"

#include <Errors.h>
#include <SensorLink.h>

#include <string>

namespace cli {

namespace {

void check(int result, const char *what) {
    if (result != 0) throw SensorError(std::string(what) + " failed (result " + std::to_string(result) + ")");
}

int runInfo(const Args &args, Console &console) {
    std::vector<std::string> rest;
    SensorLink link(linkTarget(args, 0, rest));
    if (link.version() == 1 && args.has("scip2")) check(switchToScip2(link.port()), "switching to SCIP2");
    fprintf(console.data(), "device: %s\nprotocol: SCIP%s\nline: %d bps\n\n", link.device().c_str(),
            link.version() == 1 ? "1.1" : "2.0", link.lineRate());
    // The reports are the data of this command: the library's own text.
    Console::ReportsAsData reports(console);
    if (link.version() == 1) {
        check(scip1ShowVersion(link.port()), "the version report");
        return kExitOk;
    }
    check(scip2ShowVersion(link.port()), "the version report");
    check(scip2ShowParameter(link.port()), "the parameter report");
    check(scip2ShowStatus(link.port()), "the status report");
    check(scip2ShowTime(link.port()), "the time report");
    return kExitOk;
}

}  // namespace

Command infoCommand() {
    return {"info", "show the sensor's version, parameters, status and time",
            "usage: rangefinder info [DEVICE] [--scip2]\n"
            "\n"
            "Connects (SCIP1 or SCIP2, at 19200, 57600 or 115200 bps) and writes the\n"
            "sensor's reports to the standard output: in SCIP2 the version, parameter and\n"
            "status reports and the host and sensor time, in SCIP1 the version report.\n"
            "\n" RF_DEVICE_HELP "  --scip2             switch a SCIP1 sensor to SCIP2 first (it stays in SCIP2)\n",
            linkOptions({{"scip2", false}}), runInfo};
}

}  // namespace cli

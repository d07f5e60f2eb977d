// The line and laser controls: one command each, in the connected protocol.
#include "Commands.h"
#include "LinkOptions.h"

#include <Errors.h>
#include <SensorLink.h>

#include <string>

namespace cli {

namespace {

// Checks RATE completely before the link is constructed, so a bad argument ends the command
// without a connection. It reads rest[0] directly and so relies on linkTarget() to deliver at
// least one word.
int runSpeed(const Args &args, Console &) {
    std::vector<std::string> rest;
    LinkTarget target = linkTarget(args, 1, rest);
    int rate = parseNumber("RATE", rest[0], 1, 999999);
    // The range above is only a coarse limit: 1000000 already fails there, while a smaller number
    // still has to be a rate for which bitrate() gives a nonzero result.
    if (bitrate(rate) == 0) throw UsageError("RATE " + rest[0] + " is no bit rate this host's line can run at");
    SensorLink link(target);
    int result = scipSetComSpeed(link.port(), rate);
    if (result != 0) throw SensorError("the bit rate change failed (result " + std::to_string(result) + ")");
    note("the line runs at %d bps now", rate);
    return kExitOk;
}

int runLaser(const Args &args, Console &) {
    std::vector<std::string> rest;
    LinkTarget target = linkTarget(args, 1, rest);
    // The match is exact, so "ON" is refused, and after this line anything other than "on" can
    // only be "off".
    if (rest[0] != "on" && rest[0] != "off") throw UsageError("say on or off, not '" + rest[0] + "'");
    bool on = rest[0] == "on";
    SensorLink link(target);
    int result = scipSwitchLaser(link.port(), on ? 1 : 0);
    // Any nonzero result ends in a SensorError, so the note below appears only after success.
    if (result != 0)
        throw SensorError(std::string("the sensor did not turn its laser ") + rest[0] + " (result " +
                          std::to_string(result) + ")");
    note("laser %s", rest[0].c_str());
    return kExitOk;
}

}  // namespace

// The fields are filled by position and orbOptions keeps its default of false.
Command speedCommand() {
    return {"speed", "change the bit rate of the line, on the sensor and the host",
            "usage: rangefinder speed [DEVICE] RATE\n"
            "\n"
            "Connects and changes the line to RATE bits per second (19200, 57600 or 115200\n"
            "are the rates a later connection finds the sensor at). A sensor on USB\n"
            "answers that it already runs at the rate; that counts as success.\n"
            "\n" RF_DEVICE_HELP,
            linkOptions({}), runSpeed};
}

Command laserCommand() {
    return {"laser", "turn the laser on or off",
            "usage: rangefinder laser [DEVICE] on|off\n"
            "\n"
            "Connects and switches the laser (SCIP2: BM / QT, SCIP1: L1 / L0).\n"
            "\n" RF_DEVICE_HELP,
            linkOptions({}), runLaser};
}

}  // namespace cli

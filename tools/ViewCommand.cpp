// rangefinder view: the sensor live in a browser.
#include "Commands.h"
#include "LinkOptions.h"

#include <Errors.h>
#include <ViewSession.h>

#include <arpa/inet.h>

namespace cli {

namespace {

std::string bindAddress(const Args &args) {
    std::string address = args.text("bind", "127.0.0.1");
    in_addr parsed;
    if (inet_pton(AF_INET, address.c_str(), &parsed) != 1)
        throw UsageError("--bind takes an IPv4 address such as 127.0.0.1 or 0.0.0.0, not '" + address + "'");
    return address;
}

int runView(const Args &args, Console &console) {
    std::vector<std::string> rest;
    const LinkTarget target = linkTarget(args, 0, rest);
    const int port = args.number("port", 8080, 0, 65535);
    const std::string address = bindAddress(args);
    return view::serve(target, address, port, console.data());
}

}  // namespace

Command viewCommand() {
    return {"view", "show the sensor live in a browser",
            "usage: rangefinder view [DEVICE] [--port N] [--bind ADDRESS]\n"
            "\n"
            "Connects, measures without end and serves a page that shows every scan as it\n"
            "comes: from above (the sensor in the middle, looking up) and as range over\n"
            "angle, with the sensor's reports, the scan rate and lost scans. Writes the\n"
            "address to open as the one line of its standard output. Any number of pages\n"
            "may watch at once; a slow one gets the newest scan, never a backlog. Ctrl-C\n"
            "(SIGINT, SIGTERM, SIGHUP) turns the laser off and ends it with status 0; a\n"
            "lost sensor line ends it with status 1, after telling the pages.\n"
            "\n" RF_DEVICE_HELP "  --port N            the TCP port, 0 for any free one (default 8080)\n"
            "  --bind ADDRESS      the IPv4 address to listen on (default 127.0.0.1, this\n"
            "                      machine only; 0.0.0.0 opens it to every network the\n"
            "                      machine is on, with neither password nor encryption)\n",
            linkOptions({{"port", true}, {"bind", true}}), runView};
}

}  // namespace cli

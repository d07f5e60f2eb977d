// rangefinder view: the sensor live in a browser.
#include "Commands.h"
#include "LinkOptions.h"

#include <Errors.h>
#include <ViewSession.h>

#include <algorithm>
#include <arpa/inet.h>

namespace cli {

namespace {

// Checked while the arguments are read, so a bad address ends as a usage error and not as a
// failure to listen. A host name such as localhost is refused too.
std::string bindAddress(const Args &args) {
    std::string address = args.text("bind", "127.0.0.1");
    in_addr parsed;
    // The parsed form serves only as the test; the text itself is handed on.
    if (inet_pton(AF_INET, address.c_str(), &parsed) != 1)
        throw UsageError("--bind takes an IPv4 address such as 127.0.0.1 or 0.0.0.0, not '" + address + "'");
    return address;
}

// A comma-separated list, as --allow-host and --allow-origin take.
std::vector<std::string> listOf(const Args &args, const char *option) {
    std::vector<std::string> items;
    const std::string text = args.text(option, "");
    size_t start = 0;
    // Empty items are dropped. For "a,,b" start goes 0, 2, 3, 5: the first step takes "a", the
    // second finds its comma at 2 and takes nothing, the third has no comma left, so the text's
    // size 4 ends "b", and 5 ends the loop.
    while (start <= text.size()) {
        const size_t comma = std::min(text.find(',', start), text.size());
        if (comma > start) items.push_back(text.substr(start, comma - start));
        start = comma + 1;
    }
    return items;
}

// Reads every option before it calls serve, so a UsageError from these checks reaches run() in
// main.cpp before any serving begins. What serve returns becomes the exit status of the command.
int runView(const Args &args, Console &console) {
    std::vector<std::string> rest;
    const LinkTarget target = linkTarget(args, 0, rest);
    view::ServeOptions options;
    options.port = args.number("port", 8080, 0, 65535);
    options.address = bindAddress(args);
    options.allowHosts = listOf(args, "allow-host");
    options.allowOrigins = listOf(args, "allow-origin");
    return view::serve(target, options, console.data());
}

}  // namespace

// The option names listed here have to agree with those runView and its helpers ask Args for, and
// with the help text. RF_DEVICE_HELP is joined to its neighbours by the compiler, so it has to
// stay a string literal.
Command viewCommand() {
    return {"view", "show the sensor live in a browser",
            "usage: rangefinder view [DEVICE] [--port N] [--bind ADDRESS] [--allow-host NAMES]\n"
            "                        [--allow-origin ORIGINS]\n"
            "\n"
            "Connects, measures without end and serves a page that shows every scan as it\n"
            "comes: from above (the sensor in the middle, looking up) and as range over\n"
            "angle, with the sensor's reports, the scan rate and lost scans. Writes the\n"
            "address to open as the one line of its standard output. Up to 500 pages may\n"
            "watch at once; a slow one gets the newest scan, never a backlog, and one that\n"
            "takes nothing for 2 s is dropped. Foxglove connects to the same address\n"
            "(ws://ADDRESS:PORT) and finds the scans on the topic /scan. Ctrl-C (SIGINT,\n"
            "SIGTERM, SIGHUP) turns the laser off and ends it with status 0; a lost sensor\n"
            "line ends it with status 1, after telling the pages.\n"
            "\n" RF_DEVICE_HELP "  --port N            the TCP port, 0 for any free one (default 8080)\n"
            "  --bind ADDRESS      the IPv4 address to listen on (default 127.0.0.1, this\n"
            "                      machine only; 0.0.0.0 opens it to every network the\n"
            "                      machine is on, with neither password nor encryption)\n"
            "  --allow-host NAMES  host names (comma-separated) the view answers to besides\n"
            "                      the address it listens on (and localhost on loopback)\n"
            "  --allow-origin ORIGINS\n"
            "                      pages of other sites (comma-separated origins, such as\n"
            "                      https://app.foxglove.dev) that may read the scans\n",
            linkOptions({{"port", true}, {"bind", true}, {"allow-host", true}, {"allow-origin", true}}), runView};
}

}  // namespace cli

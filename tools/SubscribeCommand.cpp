#include "Commands.h"
#include "DdsCommands.h"
#include "Output.h"
#include "ScanPrinter.h"
#include "ServiceCommand.h"

#include <Errors.h>
#include <StopSignals.h>
#include <Subscriber.h>

#include <atomic>
#include <cinttypes>
#include <mutex>
#include <thread>

namespace cli {

namespace {

// The scan an event carries, as the program's writers take it.
Scan scanOf(const services::ReceivedScan &received, int written) {
    const services::ScanRecord &record = received.scan;
    Scan scan;
    scan.protocol = record.protocol;
    scan.chars = record.chars;
    scan.first = record.first;
    scan.group = record.group;
    scan.last = record.ranges.empty() ? record.first
                                      : record.first + (static_cast<int>(record.ranges.size()) - 1) * record.group;
    // A Laserdata carries no sequence number: it is numbered as it comes.
    scan.sequence = received.type == services::EventType::Scan ? record.sequence : written;
    scan.sensorTime = record.sensorTime;
    scan.hostTime = record.hostTime;
    scan.arrivalTime = record.arrivalTime;
    scan.ranges = record.ranges;
    return scan;
}

int runSubscribe(const Args &args, Console &console) {
    if (viaDds(args)) return runSubscribeDds(args, console);
    std::unique_ptr<services::Orb> orb = orbFrom(args);
    const std::vector<std::string> &rest = args.positionals();
    if (rest.size() != 1) throw UsageError(rest.empty() ? "the channel's NAME is missing" : "too many arguments");
    services::SubscriberOptions options;
    options.channelName = rest.front();
    options.factoryName = factoryName(args);
    options.layout.first = args.number("first", 44, 0, 1023);
    const int last = args.number("last", 725, 0, 1023);
    if (last < options.layout.first) throw UsageError("--last lies before --first");
    options.layout.group = args.number("group", 1, 1, 99);
    options.layout.count = (last - options.layout.first) / options.layout.group + 1;
    const Format format = formatNamed(args.text("format", "table"));
    const int every = args.number("every", 1, 1, 1024);
    const int count = args.number("count", 0, 0, 1000000000);

    StopSignals signals;
    ScanPrinter printer(console.data(), format, every, count);
    uint64_t dropped = 0;
    {
        services::Subscriber subscriber(
            orb->orb(), orb->poa(), options,
            [&printer](const services::ReceivedScan &scan) { printer.print(scanOf(scan, printer.written())); },
            sayAs("subscribe"));
        while (!printer.finished() && signals.caught() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        dropped = subscriber.dropped();
    }
    note("subscribe: %d scans written from channel '%s', %" PRIu64 " dropped because the output fell behind",
         printer.written(), options.channelName.c_str(), dropped);
    if (printer.writeError() != 0) failedToWrite("the standard output", printer.writeError());
    return kExitOk;
}

}  // namespace

Command subscribeCommand() {
    return {"subscribe",
            "write the scans of an event channel as they come",
            "usage: rangefinder subscribe NAME [--format table|csv|json] [--count N] [--every N]\n"
            "                             [--via events|dds] [--domain N] [--reliable]\n"
            "                             [--first N] [--last N] [--group N]\n"
            "                             [--factory NAME] [-ORBInitRef NameService=corbaname::HOST:PORT]\n"
            "\n"
            "Connects to the event channel bound under NAME in the naming service (created\n"
            "when missing, so a subscriber may start before its publisher) and writes every\n"
            "scan it receives as `rangefinder scan` does, flushed scan by scan, until SIGINT,\n"
            "SIGTERM or SIGHUP or --count scans. Each carries its sequence number, so a gap\n"
            "shows scans lost on the way. When the channel goes away it says so once and\n"
            "carries on when it is back. Scans wait for the output in a queue of 256; when\n"
            "the output falls that far behind, the oldest go (counted at the end).\n"
            "\n"
            "  NAME                the channel's name in the naming service\n"
            "  --format F          table (default), csv (one header row) or json (one object per\n"
            "                      scan per line)\n"
            "  --count N           end after N scans (default: no end)\n"
            "  --every N           table only: show every N-th value\n"
            "  --first N, --last N, --group N\n"
            "                      the steps a Laserdata's slots hold (default 44 to 725, 1: what\n"
            "                      the publisher sends by default); a Laserdata carries no steps,\n"
            "                      no protocol (shown as 0) and no error codes (their slots read 0)\n" RF_SERVICE_HELP
                RF_VIA_HELP,
            viaOptions(serviceOptions(
                {{"format", true}, {"count", true}, {"every", true}, {"first", true}, {"last", true}, {"group", true}})),
            runSubscribe,
            true};
}

}  // namespace cli

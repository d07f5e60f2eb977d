/*
 * Streams scans from a sensor into a named event channel, or removes such a channel. With DDS
 * chosen, runPublish hands the whole run to runPublishDds. Otherwise it checks the stream's
 * options before it asks for the naming service or opens the sensor, so a bad option is reported
 * first. streamScans then passes each scan to the publisher's offer(). The publisher has to be
 * finished before its counts are read, and report() joins those counts with the scans lost on the
 * sensor's side.
 */
#include "Commands.h"
#include "DdsCommands.h"
#include "LinkOptions.h"
#include "ServiceCommand.h"

#include <Errors.h>
#include <ScanAcquire.h>
#include <SensorLink.h>
#include <StopSignals.h>
#include <ChannelDirectory.h>
#include <Publisher.h>

#include <cinttypes>

namespace cli {

namespace {

// The match is exact, case included, so "Scan" is refused. A new event type needs a line here, in
// the message and in the help text.
services::EventType eventTypeNamed(const std::string &name) {
    if (name == "scan") return services::EventType::Scan;
    if (name == "laserdata") return services::EventType::Laserdata;
    throw UsageError("--type is scan or laserdata, not '" + name + "'");
}

// The two kinds of drop are added for the total and then given apart: 7 from the full queue and 3
// unsent read as "10 dropped (7 from the full queue, 3 unsent)". Scans lost at the sensor are no
// part of the offered count, since streamScans does not hand them to the sink.
void report(const services::PublisherCounts &counts, uint64_t lost, const std::string &name) {
    note("publish: %" PRIu64 " scans to channel '%s': %" PRIu64 " sent, %" PRIu64 " dropped (%" PRIu64
         " from the full queue, %" PRIu64 " unsent), %" PRIu64 " lost at the sensor, %u reconnections",
         counts.offered, name.c_str(), counts.sent, counts.droppedQueueFull + counts.droppedUnsent,
         counts.droppedQueueFull, counts.droppedUnsent, lost, counts.reconnections);
}

// Destroys a channel the publisher made, and its name: channels outlive
// their publishers and keep the event service busy.
int removeChannel(services::Orb &orb, const Args &args) {
    const std::string name = args.text("remove", "");
    // --remove already carries the channel's name, so a second one in --name could contradict it.
    if (args.has("name")) throw UsageError("--remove NAME takes no --name");
    requireNamingService(orb);
    services::ChannelDirectory directory(orb.orb(), factoryName(args), 2000);
    // A false answer becomes an error, so a mistyped name does not end with the status of a
    // success.
    if (!directory.remove(name)) throw services::ServiceUnavailable("no channel '" + name + "' in the naming service");
    note("publish: channel '%s' removed", name.c_str());
    return kExitOk;
}

int runPublish(const Args &args, Console &console) {
    if (viaDds(args)) return runPublishDds(args, console);
    std::unique_ptr<services::Orb> orb = orbFrom(args);
    // Comes before the checks below, because a removal needs neither a device nor --name.
    if (args.has("remove")) return removeChannel(*orb, args);
    const LinkTarget target = streamingTarget(args);
    services::PublisherOptions options;
    options.channelName = args.text("name", "");
    if (options.channelName.empty()) throw UsageError("--name NAME is required");
    options.type = eventTypeNamed(args.text("type", "scan"));
    options.queueLength = static_cast<size_t>(args.number("queue", 64, 1, 100000));
    options.factoryName = factoryName(args);
    // The default count of 0 sets no limit: with neither --count nor --duration the run goes on
    // until a signal or an error, whereas rangefinder scan takes one scan by default.
    const ScanRequest request = scanRequestFrom(args, 0);
    const double wait = waitSeconds(args);
    requireNamingService(*orb);

    StopSignals signals;
    SensorLink link(target);
    services::PublisherCounts counts;
    RunSummary summary;
    {
        // The publisher has a block of its own so that it is gone before the final report and
        // before the link closes. The counts and the summary are declared outside to outlast it.
        services::Publisher publisher(orb->orb(), options, sayAs("publish"));
        // The wait comes before streamScans, so no measurement is started while the channel's
        // first connection is still awaited.
        awaitFirstConnection(
            [&](std::chrono::milliseconds limit, std::string &reason) { return publisher.waitConnected(limit, reason); },
            signals, "channel '" + options.channelName + "'", wait);
        // A signal may have come during the wait. The note is then left out, and streamScans
        // returns at its first check without starting the stream.
        if (signals.caught() == 0)
            note("publish: streaming %s to channel '%s'; Ctrl-C ends it", link.device().c_str(),
                 options.channelName.c_str());
        try {
            QuietProgress quiet;  // no status line per scan
            summary = streamScans(link, request, signals, [&](const Scan &scan) {
                // The sink answers true whatever becomes of the scan, so trouble with the channel
                // does not end the run as RunEnd::ReaderGone. What ends it is a count, a duration,
                // a signal or an exception.
                publisher.offer(scan);
                return true;
            });
        } catch (const SensorError &) {
            // finish() comes before counts() here as on the normal path, so the report describes a
            // publisher that has ended. The exception then goes on, and the caller still learns
            // that the sensor failed.
            publisher.finish();
            report(publisher.counts(), 0, options.channelName);
            throw;
        }
        publisher.finish();
        // Copied out while the publisher still exists, as the report below runs after its
        // destructor.
        counts = publisher.counts();
    }
    report(counts, summary.lost, options.channelName);
    return kExitOk;  // a signal is the usual end, as for rangefinder sim
}

}  // namespace

// The queue's default of 64 and its range of 1 to 100000 stand both in this text and in
// runPublish, so they have to change together. An option added to the usage text also needs its
// entry in the table at the end.
Command publishCommand() {
    return {"publish",
#ifdef RF_HAVE_DDS
            "stream scans into an event channel named in the naming service, or on DDS",
#else
            "stream scans into an event channel named in the naming service",
#endif
            "usage: rangefinder publish [DEVICE] --name NAME [--type scan|laserdata] [--queue N]\n"
            "                           [--via events|dds] [--domain N] [--frame-id ID] [--reliable]\n"
            "                           [--first N] [--last N] [--group N] [--chars 2|3]\n"
            "                           [--count N] [--duration S] [--factory NAME] [--wait S]\n"
            "                           [-ORBInitRef NameService=corbaname::HOST:PORT]\n"
            "       rangefinder publish --remove NAME [-ORBInitRef ...]\n"
            "\n"
            "Connects, starts a continuous measurement and pushes every scan into the event\n"
            "channel bound under NAME in the naming service (created there through the event\n"
            "service when missing), until SIGINT, SIGTERM or SIGHUP; the laser goes off on\n"
            "the way out.\n"
            "Each event is a CORBA::Any holding a RangeFinder::Scan (RangeScan.idl: ranges,\n"
            "steps, angles, times, sequence number, device, error-code flags) or, with --type\n"
            "laserdata, a Laserdata (x and y in metres of value i in slot i, 0 for an error\n"
            "code and in the slots beyond the scan; tm the estimated host time).\n"
            "Pushes follow each other on one connection without waiting for a reply each, so\n"
            "a slow link's round trip does not limit the scans a second. The scans wait in a\n"
            "queue of --queue scans (default 64) for the channel; when a quarter of it is\n"
            "taken the publisher says at once that it falls behind (and again when it has\n"
            "caught up); when it is full the oldest goes. When the channel or the naming\n"
            "service is away the publisher keeps scanning, says so once, and reconnects when\n"
            "they are back. A channel stays in the event service after its publisher ends;\n"
            "--remove NAME destroys it and unbinds its name.\n"
            "The built-in simulated sensor measures every 100 ms, as a real one does.\n"
            "\n" RF_DEVICE_HELP
            "  --name NAME         the channel's name in the naming service, e.g. front or lab/front\n"
            "  --type scan|laserdata  the event type (default scan)\n"
            "  --queue N           scans waiting for the channel, 1 to 100000 (default 64)\n"
            "  --first N, --last N, --group N, --chars 2|3   as for rangefinder scan\n"
            "  --count N, --duration S   end after N scans or S seconds (default: at a signal)\n"
            "  --remove NAME       destroy the channel bound under NAME, unbind it, and end\n" RF_SERVICE_HELP
                RF_VIA_HELP
            "  --frame-id ID       with --via dds: the LaserScan's frame_id (default laser)\n",
            viaOptions(serviceOptions(linkOptions({{"name", true},
                                        {"frame-id", true},
                                        {"type", true},
                                        {"queue", true},
                                        {"first", true},
                                        {"last", true},
                                        {"group", true},
                                        {"chars", true},
                                        {"count", true},
                                        {"duration", true},
                                        {"remove", true}}))),
            runPublish,
            true};
}

}  // namespace cli

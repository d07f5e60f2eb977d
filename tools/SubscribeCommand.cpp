/*
 * Receives scans from an event channel and writes them in the chosen format. The subscriber hands
 * each event to a callback, which numbers it if needed, settles its steps through StepSource and
 * passes it to the ScanPrinter. Meanwhile the main thread only polls for an end: the printer
 * finished, an event refused or a stop signal caught. Printer and refusal are shared between the
 * two threads, so both must outlive the subscriber, which is why it lives in an inner block. With
 * DDS chosen, another function does all of this.
 */
#include "Commands.h"
#include "DdsCommands.h"
#include "Output.h"
#include "ScanPrinter.h"
#include "ServiceCommand.h"

#include <ArrivalCheck.h>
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
    // The event is const, so the number goes into a copy. The first Laserdata gets 0, and after
    // seven written scans the next one gets 7.
    Scan scan = received.scan;
    // A Laserdata carries no sequence number: it is numbered as it comes.
    if (received.type != services::EventType::Scan) scan.sequence = static_cast<unsigned long long>(written);
    return scan;
}

// Where each scan's steps come from. A RangeFinder::Scan brings them, and a
// Laserdata shows them by the angles of its slots; --first, --last and
// --group place a Laserdata's slots only where it cannot show them (fewer
// than two values). Options that cannot apply, or that would put the values
// at steps other than those they were measured at, end the command as a
// usage error instead of relabelling what it writes.
class StepSource {
public:
    // The members are initialised in the order of their declaration, and `placed_` reads the two
    // before it, so that order must stay. The last step is worked out from the count, as --last
    // need not fall on a group: 44 to 725 in groups of 4 has 171 slots and ends at 724.
    StepSource(const Args &args, const services::LaserdataLayout &layout)
        : firstGiven_(args.has("first")), groupGiven_(args.has("group")),
          placed_(firstGiven_ || groupGiven_ || args.has("last")), layout_(layout),
          last_(layout.first + (layout.count - 1) * layout.group) {}

    // The scan with its steps, or false with the reason it is refused.
    bool place(const services::ReceivedScan &received, Scan &scan, std::string &refusal) const {
        if (received.type == services::EventType::Scan) {
            // Giving --first, --last or --group is enough for a refusal, even with values that
            // match the event's own steps.
            if (!placed_) return true;
            refusal = "the channel carries RangeFinder::Scan events, which bring their own steps; --first, "
                      "--last and --group place the slots of Laserdata events only";
            return false;
        }
        // Leaving here also keeps a group of 0 away from the division below.
        if (received.slotGroup == 0) return true;  // nothing to go by but the layout
        // Only options really given are compared, so the defaults never cause a refusal. --last is
        // left out because it cuts the values without moving them to other steps.
        if ((firstGiven_ && received.slotFirst != layout_.first) || (groupGiven_ && received.slotGroup != layout_.group)) {
            refusal = "the Laserdata's values lie at steps from " + std::to_string(received.slotFirst) +
                      " in groups of " + std::to_string(received.slotGroup) + " by their angles, not from " +
                      std::to_string(layout_.first) + " in groups of " + std::to_string(layout_.group) +
                      " as --first and --group say";
            return false;
        }
        // Its slots from the first step its angles show, up to --last (725
        // unless given): the rest are slots beyond the scan's values.
        scan.first = received.slotFirst;
        scan.group = received.slotGroup;
        if (last_ < scan.first) return true;  // the layout's slots as they are
        // Both ends count, hence the 1: steps 44 to 725 in groups of 1 make 682 slots, and an
        // event with 1000 values is cut to those. The division rounds down, so a slot starting
        // past the last step is not counted.
        const size_t slots = static_cast<size_t>((last_ - scan.first) / scan.group + 1);
        if (scan.ranges.size() > slots) scan.ranges.resize(slots);
        // Taken from the values left, not from `last_`, since an event may bring fewer: 100 values
        // from step 44 in groups of 1 end at 143.
        scan.last = scan.first + (static_cast<int>(scan.ranges.size()) - 1) * scan.group;
        return true;
    }

private:
    bool firstGiven_;
    bool groupGiven_;
    bool placed_;  // the command line gave any of the layout
    services::LaserdataLayout layout_;
    int last_;  // the layout's last step
};

// What happened before the scans reached this process, for the closing
// and the --stats lines.
std::string upstreamText(const services::SubscriberCounts &counts) {
    // Two counts of ten digits each make 60 characters, so nothing is cut off.
    char text[96];
    snprintf(text, sizeof text, ", %u reconnections (%u because no scan came)", counts.reconnections,
             counts.silentReconnections);
    return arrivalText(counts.arrivals) + text + restartsText(counts.arrivals);
}

std::string countsText(int written, const services::SubscriberCounts &counts) {
    // The longest numbers, ten digits and twenty, make 87 characters and the closing zero; a
    // longer wording needs a larger buffer.
    char text[96];
    snprintf(text, sizeof text, "%d scans written, %" PRIu64 " dropped because the output fell behind, ", written,
             counts.droppedBehind);
    return text + upstreamText(counts);
}

int runSubscribe(const Args &args, Console &console) {
    // Decided before the ORB is made, so the DDS way needs neither ORB nor naming service.
    if (viaDds(args)) return runSubscribeDds(args, console);
    std::unique_ptr<services::Orb> orb = orbFrom(args);
    const std::vector<std::string> &rest = args.positionals();
    if (rest.size() != 1) throw UsageError(rest.empty() ? "the channel's NAME is missing" : "too many arguments");
    services::SubscriberOptions options;
    options.channelName = rest.front();
    options.factoryName = factoryName(args);
    options.layout.first = args.number("first", 44, 0, 1023);
    const int last = args.number("last", 725, 0, 1023);
    // Must come before the count below, which would be zero or negative for steps in the wrong
    // order.
    if (last < options.layout.first) throw UsageError("--last lies before --first");
    options.layout.group = args.number("group", 1, 1, 99);
    options.layout.count = (last - options.layout.first) / options.layout.group + 1;
    const Format format = formatNamed(args.text("format", "table"));
    const int every = args.number("every", 1, 1, 1024);
    const int count = args.number("count", 0, 0, 1000000000);

    options.maxAge = maxAgeFrom(args);
    const double statsEvery = args.decimal("stats", 0, 0, 86400);
    const double wait = waitSeconds(args);
    // Asked ahead of the connection, so that a missing naming service is reported at once and not
    // after the whole of --wait.
    requireNamingService(*orb);

    StopSignals signals;
    // From here to `refused`, the objects are captured by reference in the subscriber's callback,
    // so they are declared outside its block and destroyed after it.
    ScanPrinter printer(console.data(), format, every, count);
    const StepSource steps(args, options.layout);
    std::mutex refusalLock;
    std::string refusal;  // set once, by the subscriber's thread
    std::atomic<bool> refused{false};
    services::SubscriberCounts counts;
    {
        services::Subscriber subscriber(
            orb->orb(), orb->poa(), options,
            [&](const services::ReceivedScan &received) {
                // Events that still arrive after a refusal are ignored, so nothing more is written
                // and the first reason stands.
                if (refused) return;
                Scan scan = scanOf(received, printer.written());
                std::string why;
                if (steps.place(received, scan, why)) {
                    printer.print(std::move(scan));
                    return;
                }
                std::lock_guard<std::mutex> lock(refusalLock);
                refusal = why;
                // Set after the text, under the lock: once the main thread sees the flag and takes
                // the lock, the reason is complete.
                refused = true;
            },
            sayAs("subscribe"));
        // When a signal ends this wait it returns normally; the loop below then does not run, and
        // the closing line is still written.
        awaitFirstConnection(
            [&](std::chrono::milliseconds limit, std::string &reason) { return subscriber.waitConnected(limit, reason); },
            signals, "channel '" + options.channelName + "'", wait);
        const auto statsPeriod = std::chrono::milliseconds(static_cast<long>(statsEvery * 1000));
        auto nextStats = std::chrono::steady_clock::now() + statsPeriod;
        // The callback cannot wake this thread, so an end is noticed at the next look, about 20 ms
        // later at most unless a --stats line is being written.
        while (!printer.finished() && !refused && signals.caught() == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (statsEvery > 0 && std::chrono::steady_clock::now() >= nextStats) {
                note("subscribe: so far %s", countsText(printer.written(), subscriber.counts()).c_str());
                // Counted from the planned time, not from now, so delays do not add up: with
                // --stats 10 the lines stay due at 10, 20 and 30 s.
                nextStats += statsPeriod;
            }
        }
        // Copied while the subscriber still exists; the closing line needs the counts after the
        // block has destroyed it.
        counts = subscriber.counts();
    }
    // A refusal comes before the closing line and any write error, so the command ends with the
    // reason alone.
    if (refused) {
        std::lock_guard<std::mutex> lock(refusalLock);
        throw UsageError(refusal);
    }
    note("subscribe: %d scans written from channel '%s', %" PRIu64 " dropped because the output fell behind, %s%s",
         printer.written(), options.channelName.c_str(), counts.droppedBehind, upstreamText(counts).c_str(),
         printer.cutText().c_str());
    // Comes after the closing line, so the counts are told even when the output failed.
    if (printer.writeError() != 0) failedToWrite("the standard output", printer.writeError());
    return kExitOk;
}

}  // namespace

// The option table is built from the inside out: the command's own options, then --factory and
// --wait from serviceOptions(), then what viaOptions() makes of them. The help macros are joined
// to the neighbouring string literals, so they must stay plain literals themselves.
Command subscribeCommand() {
    return {"subscribe",
#ifdef RF_HAVE_DDS
            "write the scans of an event channel, or of DDS, as they come",
#else
            "write the scans of an event channel as they come",
#endif
            "usage: rangefinder subscribe NAME [--format table|csv|json] [--count N] [--every N]\n"
            "                             [--via events|dds] [--domain N] [--reliable]\n"
            "                             [--first N] [--last N] [--group N] [--max-age S]\n"
            "                             [--stats S] [--wait S]\n"
            "                             [--factory NAME] [-ORBInitRef NameService=corbaname::HOST:PORT]\n"
            "\n"
            "Connects to the event channel bound under NAME in the naming service (created\n"
            "when missing, so a subscriber may start before its publisher) and writes every\n"
            "scan it receives as `rangefinder scan` does, flushed scan by scan, until SIGINT,\n"
            "SIGTERM or SIGHUP or --count scans. Each carries its sequence number: a gap is\n"
            "counted as scans lost upstream and said as it opens (at most a line a second).\n"
            "A scan older than one written before it, or later than --max-age, is dropped\n"
            "and counted (the late ones said in those lines too). When the channel goes away\n"
            "it says so once and connects anew when it is back; when scans stop coming for a\n"
            "few scan periods it connects anew too. Scans wait for the output in a queue of\n"
            "256; when the output falls that far behind, the oldest go. After a stop signal,\n"
            "a reader of the data that takes nothing for 2 s gets no more. The closing line\n"
            "gives every count.\n"
            "\n"
            "  NAME                the channel's name in the naming service\n"
            "  --format F          table (default), csv (one header row) or json (one object per\n"
            "                      scan per line)\n"
            "  --count N           end after N scans (default: no end)\n"
            "  --every N           table only: show every N-th value\n"
            RF_MAX_AGE_HELP
            "  --stats S           every S seconds a line of the counts so far\n"
            "  --first N, --last N, --group N\n"
            "                      the steps a Laserdata's slots hold, for events whose values\n"
            "                      do not show them (a Laserdata shows its steps by the angles\n"
            "                      of two or more values; default 44 to 725, 1); refused (exit\n"
            "                      2) for RangeFinder::Scan events, which bring their steps, and\n"
            "                      where the angles show other steps. A Laserdata carries no\n"
            "                      protocol (shown as 0) and no error codes (their slots read 0)\n" RF_SERVICE_HELP
                RF_VIA_HELP,
            viaOptions(serviceOptions(
                {{"format", true},
                 {"count", true},
                 {"every", true},
                 {"first", true},
                 {"last", true},
                 {"group", true},
                 {"max-age", true},
                 {"stats", true}})),
            runSubscribe,
            true};
}

}  // namespace cli

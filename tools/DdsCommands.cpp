/*
 * Runs `publish` and `subscribe` over DDS. Publishing reads scans from a sensor link and hands
 * each to a ScanPublisher from inside streamScans(); subscribing lets a ScanSubscriber hand each
 * record to a ScanPrinter while the command itself only sleeps and watches for the end. Both read
 * their options and build the topic name before they open a link or join DDS, so a usage error
 * costs no connection. Local objects are declared in the order they depend on each other, because
 * their destruction runs backwards through it. In a build without the Event Service, the command
 * table entries are made here too.
 */
#include "DdsCommands.h"

#include "Commands.h"
#include "LinkOptions.h"
#include "Output.h"
#include "ScanPrinter.h"
#include <SensorParameters.h>

#include <ArrivalCheck.h>
#include <Endpoints.h>
#include <Names.h>
#include <Errors.h>
#include <Notes.h>
#include <ScanPublisher.h>
#include <ScanSubscriber.h>
#include <StopSignals.h>

#include <chrono>
#include <cinttypes>
#include <memory>
#include <stdexcept>
#include <thread>

namespace cli {

namespace {

// The bounds keep a given value from 0 to 232, so the cast to unsigned can't turn a negative
// number into a huge domain.
uint32_t domainFrom(const Args &args) {
    return static_cast<uint32_t>(args.number("domain", static_cast<int>(rfdds::defaultDomain()), 0, 232));
}

// What the closing and the --stats lines count, in the Event Service
// subscriber's words.
std::string countsText(const rfdds::SubscriberCounts &counts) {
    // 96 bytes are enough for the largest count: 20 digits, 41 characters of text and the
    // terminator make 62.
    char text[96];
    snprintf(text, sizeof text, "%" PRIu64 " dropped because the output fell behind, ", counts.droppedBehind);
    return text + arrivalText(counts.arrivals) + restartsText(counts.arrivals);
}

// What DDS refuses: a name as a usage error, the rest as a failure (exit 1).
template <class F>
auto ddsCall(F make) -> decltype(make()) {
    // The two catches can't take each other's exceptions: std::invalid_argument is a logic_error,
    // not a runtime_error. An exception of another kind passes through unchanged. The result of
    // `make` is returned as it is, so a unique_ptr can come out of here.
    try {
        return make();
    } catch (const std::invalid_argument &e) {
        throw UsageError(e.what());
    } catch (const std::runtime_error &e) {
        throw SensorError(std::string("DDS: ") + e.what());
    }
}

}  // namespace

// Sets up in three stages: options, then the sensor link with its parameters, then the publisher
// that is built from both. The scans flow through the callback given to streamScans(), on whose
// return the totals are written.
int runPublishDds(const Args &args, Console &) {
    if (!args.orbOptions().empty()) throw UsageError("-ORB options are for --via events");
    const LinkTarget target = streamingTarget(args);
    rfdds::PublisherOptions options;
    options.name = args.text("name", "");
    // An empty text stands for a missing --name as well as for one given as an empty string; both
    // are refused.
    if (options.name.empty()) throw UsageError("--name NAME is required");
    options.domain = domainFrom(args);
    options.frameId = args.text("frame-id", "laser");
    if (options.frameId.empty()) throw UsageError("--frame-id is empty");
    options.delivery.reliable = args.has("reliable");
    // The default count of 0 means no end: without --count or --duration the stream runs until a
    // signal.
    const ScanRequest request = scanRequestFrom(args, 0);
    // Asked for before the link is opened, so that a name DDS can't use is reported without
    // touching the sensor.
    const std::string topic = ddsCall([&] { return rfdds::topicName(options.name); });

    // Declared before the link and the publisher, so it is destroyed after them: a stop signal
    // stays in its care while the two are taken down.
    StopSignals signals;
    SensorLink link(target);
    options.device = link.device();
    // The publisher takes the sensor's parameters in its constructor, so they are read first,
    // while no scans are streaming on the port yet.
    const SensorParameters parameters = readSensorParameters(link.port());
    auto publisher = ddsCall([&] { return std::make_unique<rfdds::ScanPublisher>(options, parameters); });
    note("publish: streaming %s on DDS domain %u as rt/%s (sensor_msgs/msg/LaserScan, frame '%s', %s) and %s;"
         " Ctrl-C ends it",
         link.device().c_str(), options.domain, topic.c_str(), options.frameId.c_str(),
         options.delivery.reliable ? "reliable" : "best effort", rfdds::recordTopic(topic).c_str());
    RunSummary summary;
    {
        // The inner block limits this to the streaming; the closing notes come after it is gone.
        QuietProgress quiet;           // no status line per scan
        uint32_t readers[2] = {0, 0};  // of the LaserScan, of the record, as last told
        // Returns true for every scan, so the callback never ends the stream: the request's count
        // or duration, or a signal, does. What DDS refuses is not acted on here but shows in the
        // counts at the end.
        summary = streamScans(link, request, signals, [&](const Scan &scan) {
            publisher->publish(scan);
            const uint32_t now[2] = {publisher->laserScanReaders(), publisher->recordReaders()};
            // Reader counts are looked at only when a scan comes, and told only when either
            // differs from the last told pair. Starting from 0 and 0, nothing is said until the
            // first reader appears; a reader that comes and goes between two scans goes
            // unmentioned.
            if (now[0] != readers[0] || now[1] != readers[1]) {
                note("publish: readers now: %u of rt/%s (ROS 2 nodes and others), %u of %s", now[0], topic.c_str(),
                     now[1], rfdds::recordTopic(topic).c_str());
                readers[0] = now[0];
                readers[1] = now[1];
            }
            return true;
        });
    }
    const rfdds::PublisherCounts counts = publisher->counts();
    // The first number is the sum of the next two: 98 written and 2 refused read as 100 scans.
    // Scans lost at the sensor never reached the publisher and stand apart.
    note("publish: %" PRIu64 " scans on DDS as rt/%s: %" PRIu64 " written, %" PRIu64 " refused, %ld lost at the sensor",
         counts.published + counts.failed, topic.c_str(), counts.published, counts.failed, summary.lost);
    return kExitOk;
}

// The subscriber's callback does the printing; the loop below only waits, writes the --stats lines
// and decides when to leave. The final counts are taken while the subscriber still exists, the
// closing line is written after it is gone.
int runSubscribeDds(const Args &args, Console &console) {
    if (!args.orbOptions().empty()) throw UsageError("-ORB options are for --via events");
    const std::vector<std::string> &rest = args.positionals();
    if (rest.size() != 1) throw UsageError(rest.empty() ? "the publisher's NAME is missing" : "too many arguments");
    for (const char *name : {"first", "last", "group"})
        if (args.has(name))
            throw UsageError(std::string("--") + name + " is for a Laserdata channel: a record names its steps");
    rfdds::SubscriberOptions options;
    options.name = rest.front();
    options.domain = domainFrom(args);
    options.delivery.reliable = args.has("reliable");
    options.maxAge = maxAgeFrom(args);
    const Format format = formatNamed(args.text("format", "table"));
    const int every = args.number("every", 1, 1, 1024);
    // 0 means no end, so it is both the default and an accepted value.
    const int count = args.number("count", 0, 0, 1000000000);
    const std::string topic = ddsCall([&] { return rfdds::topicName(options.name); });

    // 0, the default, turns the periodic lines off; the loop tests for it.
    const double statsEvery = args.decimal("stats", 0, 0, 86400);

    StopSignals signals;
    // Must outlive the subscriber, whose callback holds a reference to it. That is why the
    // subscriber lives in the inner block: once the block closes, no callback can use the printer
    // any more.
    ScanPrinter printer(console.data(), format, every, count);
    rfdds::SubscriberCounts counts;
    {
        auto subscriber = ddsCall([&] {
            return std::make_unique<rfdds::ScanSubscriber>(
                options, [&printer](const rfdds::ReceivedRecord &record) { printer.print(record.scan); },
                [](const std::string &line) { note("subscribe: %s", line.c_str()); });
        });
        note("subscribe: waiting for scans of '%s' on DDS domain %u (%s)", topic.c_str(), options.domain,
             rfdds::recordTopic(topic).c_str());
        // Fractions of a second count down to the millisecond: --stats 2.5 gives 2500 ms.
        const auto statsPeriod = std::chrono::milliseconds(static_cast<long>(statsEvery * 1000));
        auto nextStats = std::chrono::steady_clock::now() + statsPeriod;
        // Ends when the printer is finished or a signal was caught. Either is noticed at the next
        // pass, so up to about 20 ms late.
        while (!printer.finished() && signals.caught() == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (statsEvery > 0 && std::chrono::steady_clock::now() >= nextStats) {
                note("subscribe: so far %d scans written, %s", printer.written(), countsText(subscriber->counts()).c_str());
                // Moves on from the time that was due, not from now, so the delay of the 20 ms
                // sleeps doesn't add up: with a period of 1 s, a line written at 1.013 s is
                // followed by one due at 2 s, not at 2.013 s.
                nextStats += statsPeriod;
            }
        }
        // Copied out here because the subscriber is destroyed at the end of this block.
        counts = subscriber->counts();
    }
    note("subscribe: %d scans written from '%s' on DDS, %s%s", printer.written(), topic.c_str(),
         countsText(counts).c_str(), printer.cutText().c_str());
    // Comes after the closing line, so the counts are told even when the output failed;
    // failedToWrite() then throws and the success code isn't returned.
    if (printer.writeError() != 0) failedToWrite("the standard output", printer.writeError());
    return kExitOk;
}

#ifndef RF_HAVE_SERVICES
// Without the Event Service the two commands are DDS's alone.
namespace {

// viaDds() is called for its usage errors alone. Its answer is dropped, as DDS is used here even
// when --via isn't given.
int runPublishOnly(const Args &args, Console &console) {
    viaDds(args);
    return runPublishDds(args, console);
}

// As for publishing: the call checks the options, and the result doesn't matter.
int runSubscribeOnly(const Args &args, Console &console) {
    viaDds(args);
    return runSubscribeDds(args, console);
}

}  // namespace

// The flag beside each option name says whether it takes a value. The command's own options come
// first, then linkOptions() adds those of the sensor and viaOptions() works on the whole list.
Command publishCommand() {
    return {"publish", "stream scans on DDS, as a ROS 2 LaserScan topic and the full record",
            "usage: rangefinder publish [DEVICE] --name NAME [--via dds] [--domain N] [--frame-id ID]\n"
            "                           [--reliable] [--first N] [--last N] [--group N] [--chars 2|3]\n"
            "                           [--count N] [--duration S]\n"
            "\n"
            "Connects, starts a continuous measurement and publishes every scan on DDS under\n"
            "NAME until SIGINT, SIGTERM or SIGHUP; the laser goes off on the way out. This\n"
            "program is built without the Event Service: DDS is the only way.\n"
            "\n" RF_DEVICE_HELP "  --name NAME         the topic's name, e.g. scan or robot/front\n"
            "  --first N, --last N, --group N, --chars 2|3   as for rangefinder scan\n"
            "  --count N, --duration S   end after N scans or S seconds (default: at a signal)\n" RF_VIA_HELP
            "  --frame-id ID       the LaserScan's frame_id (default laser)\n",
            viaOptions(linkOptions({{"name", true},
                                    {"frame-id", true},
                                    {"first", true},
                                    {"last", true},
                                    {"group", true},
                                    {"chars", true},
                                    {"count", true},
                                    {"duration", true}})),
            runPublishOnly};
}

// Takes no linkOptions(), unlike publish: a subscriber never opens a sensor, so --sim, --bitrate
// and the like aren't its options.
Command subscribeCommand() {
    return {"subscribe", "write the scans published on DDS as they come",
            "usage: rangefinder subscribe NAME [--format table|csv|json] [--count N] [--every N]\n"
            "                             [--max-age S] [--stats S] [--via dds] [--domain N]\n"
            "                             [--reliable]\n"
            "\n"
            "Writes every scan that `rangefinder publish` sends under NAME as `rangefinder\n"
            "scan` does, flushed scan by scan, until SIGINT, SIGTERM or SIGHUP or --count\n"
            "scans. Each carries its sequence number: a gap is counted as scans lost\n"
            "upstream and said as it opens (at most a line a second). A scan older than one\n"
            "written before it, or later than --max-age, is dropped and counted (the late\n"
            "ones said in those lines too). This program is built without the Event\n"
            "Service: DDS is the only way.\n"
            "\n"
            "  NAME                the topic's name\n"
            "  --format F          table (default), csv (one header row) or json (one object per\n"
            "                      scan per line)\n"
            "  --count N           end after N scans (default: no end)\n"
            "  --every N           table only: show every N-th value\n"
            RF_MAX_AGE_HELP "  --stats S           every S seconds a line of the counts so far\n" RF_VIA_HELP,
            viaOptions({{"format", true}, {"count", true}, {"every", true}, {"max-age", true}, {"stats", true}}),
            runSubscribeOnly};
}
#endif

}  // namespace cli

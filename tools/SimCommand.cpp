/*
 * Runs a simulated sensor as a command of its own. The options are checked and gathered into one
 * configuration, the sensor is started from it, and its device path goes to the standard output
 * for a client to open. The calling thread then sleeps in sigwait() until a stop signal arrives,
 * while the sensor serves from its own thread. The signals have to be blocked before that thread
 * starts, and stay blocked to the end.
 */
#include "Commands.h"
#include "Output.h"
#include "Recordings.h"

#include <Errors.h>
#include <SensorLink.h>
#include <SimSensor.h>
#include <scip.h>

#include <csignal>
#include <string>

namespace cli {

namespace {

int runSim(const Args &args, Console &console) {
    if (!args.positionals().empty()) throw UsageError("sim takes no DEVICE");
    sim::Config config;
    config.protocol = args.number("protocol", 2, 1, 2);
    config.bitrate = args.number("bitrate", 19200, 1, 999999);
    // The range check above lets through any number from 1 to 999999; a result of 0 here refuses
    // those that are no line speed.
    if (bitrate(config.bitrate) == 0)
        throw UsageError("--bitrate " + std::to_string(config.bitrate) + " is no bit rate a line can run at");
    config.usb = args.has("usb");
    config.endlessOnZeroScans = true;  // as a real sensor streams
    config.pace = args.has("pace");
    config.noiseMm = args.decimal("noise", 0, 0, 10000);
    // Read as a decimal because the limit of 1e12 is beyond a 32-bit int; the cast drops the
    // fraction, so 1500.7 starts the clock at 1500.
    config.clockStartMs = static_cast<long long>(args.decimal("clock-start", 0, 0, 1e12));
    config.clockDriftPpm = args.decimal("drift", 0, -10000, 10000);
    // A real sensor's period unless asked otherwise: a client tried against
    // the simulator meets the pace it will meet on the robot.
    config.scanPeriodMs = args.decimal("scan-period", kRealScanPeriodMs, 0, 10000);
    config.deliveryJitterMs = args.decimal("jitter", 0, 0, 1000);
    if (args.has("replay")) config.replay = loadRecording(args.text("replay", ""));

    // Block the stop signals before the sensor's thread exists, so that it
    // inherits the mask and only sigwait() below ever sees them.
    sigset_t stopSignals;
    // The set is indeterminate until it is emptied, so this must come before the first
    // sigaddset().
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    sim::Sensor sensor(config);
    sensor.start();
    fprintf(console.data(), "%s\n", sensor.path().c_str());
    // Checked before the wait below, which would otherwise go on for a client that never learnt
    // the path.
    checkWritten(console.data(), "the standard output");  // a path nobody gets serves nobody
    // The text about the replay is a temporary string that lives until the call ends, so its
    // c_str() may be passed here but not kept. Three recorded scans give ", replaying 3 scans".
    note("simulated sensor: SCIP%d at %d bps%s%s on %s; Ctrl-C ends it", config.protocol, config.bitrate,
         config.usb ? ", on USB" : "",
         config.replay.empty() ? "" : (", replaying " + std::to_string(config.replay.size()) + " scans").c_str(),
         sensor.path().c_str());
    int received = 0;
    // A signal that came since the mask was set is still pending and ends the wait at once, so
    // none is lost while the sensor starts. The handlers or default actions of these signals do
    // not run; sigwait() just hands over the number.
    sigwait(&stopSignals, &received);
    sensor.stop();
    note("simulated sensor stopped (signal %d)", received);
    return kExitOk;
}

}  // namespace

// Ties the name, help text, option table and function together. In the table, true marks an option
// that takes a value and false a bare flag: `usb` and `pace`, which runSim() reads with has()
// alone. An option added to runSim() needs its entry here and its lines in the help.
Command simCommand() {
    return {"sim",
            "run the simulated sensor on a pseudo-terminal until interrupted",
            "usage: rangefinder sim [--protocol 1|2] [--bitrate RATE] [--usb] [--pace]\n"
            "                       [--noise MM] [--replay FILE] [--scan-period MS]\n"
            "                       [--clock-start MS] [--drift PPM] [--jitter MS]\n"
            "\n"
            "Starts a simulated sensor, writes the path of its device to the standard\n"
            "output (one line) and serves until SIGINT, SIGTERM or SIGHUP. Point any\n"
            "program of this project at that path.\n"
            "\n"
            "  --protocol 1|2  SCIP1 or SCIP2 (default 2)\n"
            "  --bitrate RATE  the only line speed it answers at (default 19200)\n"
            "  --usb           answer a bit rate change as a sensor on USB does\n"
            "  --pace          send at the line's real speed (10 bits a byte) instead of\n"
            "                  as fast as the pseudo-terminal takes it\n"
            "  --noise MM      standard deviation of the range noise in millimetres\n"
            "                  (default 0: the exact room)\n"
            "  --replay FILE   serve the scans recorded in FILE, JSON lines or MCAP as\n"
            "                  `rangefinder scan --format json` or `mcap` writes them"
#ifdef RF_HAVE_ROS
            "\n                  (or the LaserScan messages of a ROS 1 bag)"
#endif
            ", in\n"
            "                  turn, instead of the built-in room; a recording of a\n"
            "                  stream is served at its own pace\n"
            "  --scan-period MS  a measurement takes a scan every MS milliseconds (default\n"
            "                  100, a real sensor's 600 rpm; 0: as fast as the line takes\n"
            "                  them)\n"
            "  --clock-start MS  the sensor clock's count at start-up (its time stamps\n"
            "                  wrap at 16777216 ms)\n"
            "  --drift PPM     how fast the sensor clock runs against the host's\n"
            "  --jitter MS     each block leaves up to MS milliseconds after its scan\n",
            {{"protocol", true},
             {"bitrate", true},
             {"usb", false},
             {"pace", false},
             {"noise", true},
             {"replay", true},
             {"scan-period", true},
             {"clock-start", true},
             {"drift", true},
             {"jitter", true}},
            runSim};
}

}  // namespace cli

/*
 * Publishes a laser sensor's scans to ROS and connects again when the line is lost. run() opens a
 * link and hands it to streamOnce(), which turns the stream's results into messages and counters
 * until the stream ends or the node is to stop. After a lost line or a SensorError, run() waits,
 * with a pause that grows while connecting keeps failing. publishDiagnostics() reports state_ and
 * the counters along the way.
 */
#include "LaserNode.h"

#include <Errors.h>
#include <MonotonicClock.h>

#include <diagnostic_msgs/DiagnosticArray.h>
#include <ros/ros.h>
#include <sensor_msgs/LaserScan.h>

#include <algorithm>

namespace rosnode {

namespace {

// The library's progress (a status line per command) is debug output; its
// failures are warnings.
void consoleToLog(int kind, const char *line, void *) {
    if (kind == SCIP_CONSOLE_FAILURE)
        ROS_WARN("%s", line);
    else
        ROS_DEBUG("%s", line);
}

void routeConsole() { scipSetConsole(consoleToLog, nullptr); }

diagnostic_msgs::KeyValue keyValue(const std::string &key, const std::string &value) {
    diagnostic_msgs::KeyValue pair;
    pair.key = key;
    pair.value = value;
    return pair;
}

constexpr double kDiagnosticsPeriod = 1.0;  // seconds between two diagnostics messages

}  // namespace

LaserNode::LaserNode(ros::NodeHandle &node, const NodeSettings &settings, const cli::StopSignals &signals,
                     Backoff backoff)
    : settings_(settings), signals_(signals), backoff_(backoff) {
    // roscpp numbers the headers of a topic whose type has one by itself;
    // advertised without that, header.seq keeps the stream's sequence, so
    // that a gap shows the scans the sensor's line lost.
    ros::AdvertiseOptions scanOptions;
    scanOptions.init<sensor_msgs::LaserScan>("scan", 10);
    // Has to follow init(), which sets has_header from the message type and would overwrite this.
    scanOptions.has_header = false;
    scans_ = node.advertise(scanOptions);
    diagnostics_ = node.advertise<diagnostic_msgs::DiagnosticArray>("/diagnostics", 10);
    routeConsole();
}

bool LaserNode::stopping() const { return signals_.caught() != 0 || !ros::ok(); }

void LaserNode::run() {
    double pause = backoff_.firstSeconds;
    bool connectedBefore = false;
    while (!stopping()) {
        state_ = connectedBefore ? "reconnecting" : "connecting";
        publishDiagnostics(true);
        try {
            // Lives inside the try block, so the link is destroyed before the wait below and the
            // next attempt starts with a new one.
            cli::SensorLink link(settings_.link);
            if (connectedBefore) ++reconnections_;
            connectedBefore = true;
            pause = backoff_.firstSeconds;
            // True means that the node was asked to stop; false, like a SensorError, leads to the
            // wait and another attempt.
            if (streamOnce(link)) break;
        } catch (const cli::SensorError &error) {
            ROS_WARN("%s; connecting again in %.1f s", error.what(), pause);
        }
        waitBeforeRetry(pause);
        // Doubles up to the limit: with 0.5 s first and 5 s longest, failed attempts wait 0.5, 1,
        // 2, 4, 5 and then 5 s each time. A successful connect sets the pause back to the first
        // value.
        pause = std::min(pause * 2, backoff_.longestSeconds);
    }
    state_ = "stopped";
    publishDiagnostics(true);
}

bool LaserNode::streamOnce(cli::SensorLink &link) {
    device_ = link.device();
    protocol_ = link.version();
    const cli::SensorParameters sensor = cli::readSensorParameters(link.port());
    routeConsole();
    const cli::ScanRequest request = requestFor(settings_, sensor);
    ROS_INFO("connected to %s in SCIP%d; publishing steps %d to %d, grouping %d, as frame '%s'", device_.c_str(),
             protocol_, request.first, request.last, request.group, settings_.label.frameId.c_str());
    cli::ScanStream stream(link, request);
    state_ = "streaming";
    cli::Scan scan;
    double lastArrival = 0;
    while (!stopping()) {
        const cli::ScanStream::Result result = stream.next(scan);
        if (result == cli::ScanStream::Result::Lost) {
            ++lost_;
            ROS_WARN("scan %llu lost: %s", scan.sequence, stream.reason().c_str());
            // lastArrival stays as it was, so the next interval spans the lost scan and the rate
            // drops accordingly.
            continue;
        }
        if (result == cli::ScanStream::Result::Ended) {
            ROS_WARN("the line to %s is lost (%s); connecting again", device_.c_str(), stream.reason().c_str());
            return false;
        }
        scans_.publish(laserScanOf(scan, sensor, settings_.label));
        ++published_;
        // 0 means that no scan has come on this connection yet, so the time spent reconnecting
        // does not count as an interval. The second test keeps the division below from a zero or
        // negative one.
        if (lastArrival > 0 && scan.arrivalMonotonic > lastArrival) {
            const double rate = 1.0 / (scan.arrivalMonotonic - lastArrival);
            // A running average that starts at the first rate measured. At 10 Hz, one interval of
            // 0.2 s is a rate of 5 and gives 0.9 * 10 + 0.1 * 5 = 9.5.
            rateHz_ = rateHz_ == 0 ? rate : 0.9 * rateHz_ + 0.1 * rate;
        }
        lastArrival = scan.arrivalMonotonic;
        publishDiagnostics(false);
    }
    // Stops the stream here, so that the laser is off before the node says so.
    if (stream.stop())
        ROS_INFO("laser off");
    else
        ROS_WARN("the sensor did not confirm that its laser is off");
    return true;
}

void LaserNode::waitBeforeRetry(double seconds) {
    // Sleeps in steps of 50 ms instead of once, so that a stop request is noticed soon and
    // diagnostics go on during a long pause. Wall time is used for the sleep, so simulated ROS
    // time cannot hold it up.
    const double until = cli::monotonicSeconds() + seconds;
    while (!stopping() && cli::monotonicSeconds() < until) {
        publishDiagnostics(false);
        ros::WallDuration(0.05).sleep();
    }
}

void LaserNode::publishDiagnostics(bool force) {
    const double now = cli::monotonicSeconds();
    // A forced message gets past the limit but still restarts the period, so the next unforced one
    // comes at least a second later.
    if (!force && now - lastDiagnostics_ < kDiagnosticsPeriod) return;
    lastDiagnostics_ = now;
    diagnostic_msgs::DiagnosticStatus status;
    status.name = ros::this_node::getName() + ": laser";
    status.hardware_id = device_;
    const bool streaming = state_ == "streaming";
    status.level = streaming ? diagnostic_msgs::DiagnosticStatus::OK
                   : state_ == "stopped" ? diagnostic_msgs::DiagnosticStatus::OK
                                         : diagnostic_msgs::DiagnosticStatus::WARN;
    status.message = state_;
    char rate[32];
    snprintf(rate, sizeof rate, "%.2f", streaming ? rateHz_ : 0.0);
    // A protocol of 0 is shown as an empty value, not as "SCIP0".
    status.values = {keyValue("connection", state_),
                     keyValue("device", device_),
                     keyValue("protocol", protocol_ == 0 ? "" : "SCIP" + std::to_string(protocol_)),
                     keyValue("scan rate (Hz)", rate),
                     keyValue("scans published", std::to_string(published_)),
                     keyValue("lost blocks", std::to_string(lost_)),
                     keyValue("reconnections", std::to_string(reconnections_))};
    diagnostic_msgs::DiagnosticArray array;
    array.header.stamp = ros::Time::now();
    array.status.push_back(status);
    diagnostics_.publish(array);
}

}  // namespace rosnode

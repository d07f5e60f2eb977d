/*
 * Turns the node's private parameters into a scan request in two stages. readSettings() checks
 * what can be judged without a sensor: types, ranges and parameters that exclude each other.
 * requestFor() needs the parameters of the sensor that answered, and crops the wanted field to its
 * steps. Both report a bad value by throwing SettingError.
 */
#include "NodeSettings.h"

#include <ros/node_handle.h>

#include <algorithm>
#include <cmath>

namespace rosnode {

namespace {

template <typename T>
std::optional<T> optionalParam(const ros::NodeHandle &node, const std::string &name) {
    T value;
    // getParam() fails alike for a missing parameter and one of another type; hasParam() tells
    // them apart, so a mistyped value is reported instead of silently replaced by a default.
    if (!node.getParam(name, value)) {
        if (node.hasParam(name)) throw SettingError("~" + name + " has the wrong type");
        return std::nullopt;
    }
    return value;
}

// A number parameter that may also come as a whole number (angle_min: 1).
std::optional<double> decimalParam(const ros::NodeHandle &node, const std::string &name) {
    double value;
    if (node.getParam(name, value)) return value;
    int whole;
    if (node.getParam(name, whole)) return whole;
    if (node.hasParam(name)) throw SettingError("~" + name + " is not a number");
    return std::nullopt;
}

// The bounds are inclusive: ~group 0 with bounds 1 to 99 throws. The fallback passes the same
// check, so it must lie within them.
int wholeParam(const ros::NodeHandle &node, const std::string &name, int fallback, int low, int high) {
    const int value = optionalParam<int>(node, name).value_or(fallback);
    if (value < low || value > high)
        throw SettingError("~" + name + " is " + std::to_string(value) + ", not " + std::to_string(low) + " to " +
                           std::to_string(high));
    return value;
}

double radiansPerStep() { return step2rad(1) - step2rad(0); }

// The step of an angle, rounded towards the inside of the field: up for
// its start, down for its end (a small tolerance keeps an angle that is a
// step's own angle on that step).
int stepAt(double angle, bool start) {
    // Counted in steps from step 0: an angle of 0.01 rad is about 385.63, so it becomes step 386
    // as a start and 385 as an end.
    const double exact = (angle - step2rad(0)) / radiansPerStep();
    constexpr double kTolerance = 1e-6;
    return static_cast<int>(start ? std::ceil(exact - kTolerance) : std::floor(exact + kTolerance));
}

}  // namespace

NodeSettings readSettings(const ros::NodeHandle &node) {
    NodeSettings settings;
    settings.link.device = optionalParam<std::string>(node, "port").value_or("");
    settings.link.simScanPeriodMs = cli::kRealScanPeriodMs;
    settings.link.bitrate = wholeParam(node, "bitrate", 0, 0, 1000000);
    // Being in range is not enough: any rate but 0 must also be one that bitrate() has a speed
    // code for.
    if (settings.link.bitrate != 0 && bitrate(settings.link.bitrate) == 0)
        throw SettingError("~bitrate " + std::to_string(settings.link.bitrate) + " is no rate of the library");
    settings.link.protocol = wholeParam(node, "protocol", 0, 0, 2);  // 0: the one that last worked
    settings.field.angleMin = decimalParam(node, "angle_min");
    settings.field.angleMax = decimalParam(node, "angle_max");
    settings.field.firstStep = optionalParam<int>(node, "first_step");
    settings.field.lastStep = optionalParam<int>(node, "last_step");
    // These test whether a parameter was given, not its value, so an angle_min of 0 counts. One
    // end of a pair may be given alone.
    const bool angles = settings.field.angleMin || settings.field.angleMax;
    const bool steps = settings.field.firstStep || settings.field.lastStep;
    if (angles && steps) throw SettingError("~angle_min/~angle_max and ~first_step/~last_step exclude each other");
    settings.group = wholeParam(node, "group", 1, 1, 99);
    settings.timeSync = optionalParam<bool>(node, "time_sync").value_or(true);
    settings.label.interval = wholeParam(node, "interval", 0, 0, 9);
    settings.label.frameId = optionalParam<std::string>(node, "frame_id").value_or("laser");
    settings.label.timeOffset = decimalParam(node, "time_offset").value_or(0.0);
    if (std::fabs(settings.label.timeOffset) > 3600) throw SettingError("~time_offset is beyond an hour");
    return settings;
}

cli::ScanRequest requestFor(const NodeSettings &settings, const cli::SensorParameters &sensor) {
    const FieldRequest &field = settings.field;
    // Starts from the sensor's full field, and each limit given can only narrow it: with a sensor
    // of 44 to 725, first_step 0 stays 44 and last_step 800 stays 725.
    int first = sensor.firstStep;
    int last = sensor.lastStep;
    if (field.angleMin) first = std::max(first, stepAt(*field.angleMin, true));
    if (field.angleMax) last = std::min(last, stepAt(*field.angleMax, false));
    if (field.firstStep) first = std::max(first, *field.firstStep);
    if (field.lastStep) last = std::min(last, *field.lastStep);
    // Also met by two angles between neighbouring steps: 0.001 to 0.002 rad rounds inwards to
    // first 385 and last 384.
    if (first > last)
        throw SettingError("the field asked for holds no step of the sensor's " + std::to_string(sensor.firstStep) +
                           " to " + std::to_string(sensor.lastStep));
    cli::ScanRequest request;
    request.first = first;
    request.last = last;
    request.group = settings.group;
    // Messages take their interval from the same label, so their timing matches what is requested
    // here.
    request.interval = settings.label.interval;
    request.timeSync = settings.timeSync;
    request.count = 0;
    return request;
}

}  // namespace rosnode

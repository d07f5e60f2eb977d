/*
 * Derives angles, times and limits from a scan's steps and the sensor's parameters, then converts
 * the values within those limits.
 */
#include "LaserScanFields.h"

#include "RangeInMetres.h"

#include <scip.h>

#include <algorithm>

namespace cli {

LaserScanFields laserScanFields(const Scan &scan, const SensorParameters &sensor, int interval) {
    const int group = scan.group < 1 ? 1 : scan.group;
    const int count = static_cast<int>(scan.ranges.size());
    LaserScanFields f;
    f.angleMin = step2rad(id2step(scan.first, group, 0));
    f.angleMax = count == 0 ? f.angleMin : step2rad(id2step(scan.first, group, count - 1));
    // Subtracting two neighbouring step angles cancels the offset of step 0.
    f.angleIncrement = group * (step2rad(1) - step2rad(0));
    f.timeIncrement = group * sensor.turnSeconds() / sensor.stepsPerTurn;
    // With an interval of 2 the sensor sends one turn in three, so scans lie three turns apart.
    f.scanTime = (interval + 1) * sensor.turnSeconds();
    f.rangeMin = sensor.minRangeMm / 1000.0;
    // A sensor rated to 5600 mm but read at 2 characters gets 4.095 m.
    f.rangeMax = std::min(sensor.maxRangeMm, largestRangeMm(scan.chars)) / 1000.0;
    return f;
}

void rangesInMetres(const Scan &scan, const LaserScanFields &fields, std::vector<float> &metres) {
    metres.resize(scan.ranges.size());
    for (size_t i = 0; i < scan.ranges.size(); ++i)
        metres[i] = rangeInMetres(scan.ranges[i], fields.rangeMin, fields.rangeMax);
}

}  // namespace cli

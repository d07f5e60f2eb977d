// What a LaserScan message needs to know of the sensor beyond its scans:
// how fast it turns, how many steps make a turn, and the ranges it can
// measure, from its parameter report.
#ifndef RANGEFINDER_ROS_SENSORFIGURES_H
#define RANGEFINDER_ROS_SENSORFIGURES_H

#include <scip.h>

#include <string>

namespace rosnode {

struct SensorFigures {
    int minRangeMm = 20;     // DMIN: nearer echoes are not measured
    int maxRangeMm = 4095;   // DMAX
    int stepsPerTurn = 1024; // ARES
    int firstStep = 44;      // AMIN and AMAX: the field of view in steps; without
    int lastStep = 725;      // a report, the program's default scan
    int frontStep = 384;     // AFRT: the step straight ahead
    int turnsPerMinute = 600;  // SCAN
    bool reported = false;   // the figures come from the sensor's report, not the defaults

    double turnSeconds() const { return 60.0 / turnsPerMinute; }
};

// The figures of a parameter report as the library printed it ("DMIN:20;x"
// lines); fields that are missing or not whole positive numbers keep the
// defaults. `reported` is set when any field was read.
SensorFigures figuresFromReport(const std::string &text);

// Asks a SCIP2 sensor for its parameter report; a SCIP1 sensor, which has
// none, gets the defaults (2 characters a value carry up to 4095 mm). While
// it runs the library's progress text is kept, its failure lines go to the
// standard error stream; the caller routes the console again afterwards.
SensorFigures readFigures(tPort *port);

}  // namespace rosnode

#endif

"""Scanning laser range finders that speak SCIP 1.1 or 2.0, from Python.

    import rangefinder
    with rangefinder.Sensor("/dev/ttyACM0") as sensor:   # no device: the simulated sensor
        scan = sensor.scan()
        print(scan.ranges[:5], scan.x[:5], scan.y[:5])
        with sensor.stream() as scans:                  # an endless measurement
            for scan in scans:
                print(scan.sequence, scan.host_time, scan.ranges.min())

The library's console text goes to the logger "rangefinder" (progress at
DEBUG, the library's failure lines at INFO); failures raise
RangefinderError or one of its subclasses, with the library's reason.
"""

from ._rangefinder import ArgumentError, BadReplyError, LineLostError, NoSensorError, RangefinderError
from ._scan import MIN_VALID_RANGE, Scan
from ._sensor import Sensor
from ._simulator import Simulator
from ._stream import Stream

__all__ = [
    "ArgumentError",
    "BadReplyError",
    "LineLostError",
    "MIN_VALID_RANGE",
    "NoSensorError",
    "RangefinderError",
    "Scan",
    "Sensor",
    "Simulator",
    "Stream",
]

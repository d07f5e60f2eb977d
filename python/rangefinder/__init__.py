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

import sys as _sys

from ._build import INTERPRETER as _INTERPRETER, PYTHON_VERSION as _PYTHON_VERSION

_THIS = f"{_sys.executable} (Python {_sys.version_info[0]}.{_sys.version_info[1]})"
_BUILT_FOR = f"{_INTERPRETER} (Python {_PYTHON_VERSION})"

try:
    import numpy as _numpy  # noqa: F401
except ImportError as _error:
    _fix = ("install Debian's python3-numpy (apt-get install python3-numpy)" if _sys.executable == _INTERPRETER else
            f"run {_INTERPRETER}, the interpreter the module was built for, with Debian's python3-numpy "
            f"(apt-get install python3-numpy), or install numpy for this one and build the module for it "
            f"(cmake -DRF_PYTHON_EXECUTABLE={_sys.executable})")
    raise ImportError(f"rangefinder needs numpy, which {_THIS} cannot import: {_fix}") from _error

try:
    from ._rangefinder import __version__
except ImportError as _error:
    if f"{_sys.version_info[0]}.{_sys.version_info[1]}" == _PYTHON_VERSION:
        raise
    raise ImportError(
        f"rangefinder's compiled part is built for {_BUILT_FOR}, not for {_THIS}: run {_INTERPRETER}, or build "
        f"the module for this one (cmake -DRF_PYTHON_EXECUTABLE={_sys.executable})") from _error

from ._rangefinder import ArgumentError, BadReplyError, LineLostError, NoSensorError, RangefinderError
from ._scan import MIN_VALID_RANGE, Scan
from ._sensor import Sensor
from ._simulator import Simulator
from ._stream import Stream

__all__ = [
    "__version__",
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

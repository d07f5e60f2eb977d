"""A connected sensor."""

from __future__ import annotations

import logging
import os
from typing import Dict, Optional, Union

from . import _rangefinder
from ._scan import Scan
from ._simulator import Simulator
from ._stream import Stream

_log = logging.getLogger("rangefinder")

_REPORTS = {1: ("version",), 2: ("version", "parameters", "status")}


class Sensor:
    """A range finder on a serial or USB serial line.

    Without a device, the built-in simulated sensor is started and used
    (``protocol`` and ``bitrate`` then set the simulator's). A quick probe
    tries ``bitrate`` and ``protocol`` first, then the other rates (19200,
    57600, 115200 bps) and protocols, then the library's full detection;
    a ``protocol`` given (1 or 2) is the only one accepted. Raises
    NoSensorError when the device won't open or nothing answers. A context
    manager that turns the laser off and closes on exit, also on an
    exception; every call blocks without holding the interpreter lock.
    """

    def __init__(self, device: Optional[Union[str, os.PathLike]] = None, *,
                 bitrate: Optional[int] = None, protocol: Optional[int] = None):
        self._simulator: Optional[Simulator] = None
        self._scans = 0
        if device is None:
            self._simulator = Simulator(protocol=protocol or 2, bitrate=bitrate or 19200)
            device = self._simulator.path
            _log.info("no device given: using the built-in simulated sensor (SCIP%d) on %s",
                      self._simulator.protocol, device)
        try:
            self._port = _rangefinder.Port(os.fspath(device), bitrate or 0, protocol or 0)
        except BaseException:
            if self._simulator is not None:
                self._simulator.close()
            raise
        self._protocol = self._port.protocol  # no call of this module changes it

    def __del__(self) -> None:
        # The line before the simulator behind it, which garbage collection
        # alone would not keep in order.
        if hasattr(self, "_port"):
            self.close()

    def __enter__(self) -> "Sensor":
        return self

    def __exit__(self, *exc) -> None:
        self.close()

    def __repr__(self) -> str:
        if self._port.closed:
            return f"<rangefinder.Sensor {self._port.device} closed>"
        return f"<rangefinder.Sensor SCIP{self.protocol} at {self.bitrate} bps on {self.device}>"

    def close(self) -> None:
        """Turns the laser off and closes the line (and a built-in
        simulator). Idempotent."""
        try:
            self._port.close()
        finally:
            if self._simulator is not None:
                self._simulator.close()

    @property
    def closed(self) -> bool:
        return self._port.closed

    @property
    def device(self) -> str:
        return self._port.device

    @property
    def protocol(self) -> int:
        """1 for SCIP 1.1, 2 for SCIP 2.0."""
        return self._port.protocol

    @property
    def bitrate(self) -> int:
        """The line's bit rate in bits per second (0 if it can't be read)."""
        return self._port.line_rate

    @property
    def simulator(self) -> Optional[Simulator]:
        """The built-in simulated sensor, when no device was given."""
        return self._simulator

    def info(self) -> Dict[str, Dict[str, str]]:
        """The sensor's reports, each a dictionary of its fields: "version"
        (VEND, PROD, FIRM, PROT, SERI), and in SCIP2 "parameters" and
        "status" too."""
        return {name: dict(self._port.report(name)) for name in _REPORTS[self.protocol]}

    def scan(self, first: int = 44, last: int = 725, group: int = 1, chars: int = 3) -> Scan:
        """One scan of steps first to last, `group` steps a value, `chars`
        characters a value on the line (2: ranges up to 4095 mm; SCIP1
        always sends 2). Turns the laser on if it is off; it stays on."""
        if chars not in (2, 3):
            raise _rangefinder.ArgumentError(f"chars must be 2 or 3, not {chars}")
        protocol = self._protocol
        if protocol == 1:
            chars = 2
        ranges, arrived = self._port.scan(first, last, group, chars)
        sequence = self._scans
        self._scans += 1
        return Scan(ranges, first, last, group, chars, protocol, sequence, None, arrived)

    def stream(self, first: int = 44, last: int = 725, group: int = 1, chars: int = 3,
               interval: int = 0) -> Stream:
        """An endless measurement of the same shape as scan(), skipping
        `interval` scans between two it sends (SCIP2; 0 to 9); iterate over
        it, best in a ``with`` block. See Stream for when it stops."""
        if chars not in (2, 3):
            raise _rangefinder.ArgumentError(f"chars must be 2 or 3, not {chars}")
        if self._protocol == 1:
            chars = 2
        return Stream(self._port, first=first, last=last, group=group, interval=interval, chars=chars)

    def laser(self, on: bool) -> None:
        """Turns the laser on or off ("BM"/"QT" in SCIP2, "L1"/"L0" in SCIP1)."""
        self._port.laser(bool(on))

    @property
    def laser_on(self) -> bool:
        return self._port.laser_on

    def set_bitrate(self, rate: int) -> None:
        """Changes the line's bit rate on the sensor and the host. A sensor
        on USB answers that it already runs at that rate; that succeeds."""
        self._port.set_bitrate(rate)

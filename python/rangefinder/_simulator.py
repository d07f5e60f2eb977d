"""The simulated sensor on a pseudo-terminal."""

from __future__ import annotations

import os
from typing import List, Optional, Union

import numpy as np

from . import _rangefinder


class Simulator:
    """A simulated range finder behind a pseudo-terminal, serving on a
    thread of its own until closed: the room of ``rangefinder sim``, or with
    ``replay`` the scans of a JSON or MCAP recording (``rangefinder scan
    --format json`` or ``mcap``) in turn. ``path`` is the device to open. A measurement takes a
    scan every ``scan_period_ms`` (0: as fast as the line takes them). A
    context manager that closes it on exit."""

    def __init__(self, protocol: int = 2, bitrate: int = 19200,
                 replay: Optional[Union[str, os.PathLike]] = None, *, scan_period_ms: float = 0.0):
        self._sim = _rangefinder.Simulator(protocol, bitrate, None if replay is None else os.fspath(replay),
                                           scan_period_ms)

    def __enter__(self) -> "Simulator":
        return self

    def __exit__(self, *exc) -> None:
        self.close()

    def __repr__(self) -> str:
        if self._sim.closed:
            return "<rangefinder.Simulator closed>"
        return f"<rangefinder.Simulator SCIP{self.protocol} at {self.bitrate} bps on {self.path}>"

    def close(self) -> None:
        """Stops serving and closes the pseudo-terminal."""
        self._sim.close()

    @property
    def closed(self) -> bool:
        return self._sim.closed

    @property
    def path(self) -> str:
        return self._sim.path

    @property
    def protocol(self) -> int:
        """The protocol it speaks now (a SCIP1 sensor can be switched)."""
        return self._sim.protocol

    @property
    def bitrate(self) -> int:
        """The only line speed it answers at now."""
        return self._sim.bitrate

    @property
    def laser_on(self) -> bool:
        return self._sim.laser_on

    def commands(self) -> List[str]:
        """The commands it received, oldest first, without line feeds."""
        return self._sim.commands()

    def sent_scans(self) -> List[np.ndarray]:
        """The values of each scan it sent, oldest first (the last 1000)."""
        return self._sim.sent_scans()

    def damage_replies(self, prefix: str, times: int = 1) -> None:
        """The next `times` replies to commands starting with `prefix` (a
        measurement's blocks included) come with their first data line
        damaged, as line noise would leave it."""
        self._sim.damage_replies(prefix, times)

    @staticmethod
    def scene(first: int = 44, last: int = 725, group: int = 1, chars: int = 3) -> np.ndarray:
        """What a scan of the built-in room carries, value by value."""
        return _rangefinder.Simulator.scene(first, last, group, chars)

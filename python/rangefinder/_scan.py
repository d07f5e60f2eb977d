"""One scan as numpy arrays."""

from __future__ import annotations

import functools
from typing import Optional

import numpy as np

from . import _rangefinder

# Ranges below this are the sensor's error codes (no echo, too near, ...):
# the library's SCIP_RANGE_ERROR_BELOW.
MIN_VALID_RANGE: int = _rangefinder.RANGE_ERROR_BELOW


@functools.lru_cache(maxsize=64)
def _geometry(first: int, group: int, count: int):
    """Steps, angles and their cosines and sines, shared by every scan of
    the same shape (read-only, so no scan can change another's)."""
    steps = _rangefinder.steps(first, group, count)
    angles = _rangefinder.angles(steps)
    arrays = (steps, angles, np.cos(angles), np.sin(angles))
    for array in arrays:
        array.flags.writeable = False
    return arrays


class Scan:
    """One scan: a range for each group of steps, and where each lies.

    ``ranges`` are millimetres (int); values below 20 are the sensor's error
    codes, which ``valid`` marks False. ``angles`` are radians, 0 straight
    ahead and growing to the left; ``x`` points ahead and ``y`` to the left,
    in millimetres. ``sequence`` counts the scans of a Sensor or a stream
    from 0 (a gap in a stream's sequence is the number of scans lost);
    ``sensor_time`` is the sensor's time stamp in ms (None where the
    exchange carries none); ``host_time`` is seconds since the Epoch: when a
    single scan arrived, or for a stream the estimated instant the sensor
    took it. The arrays other than ``ranges`` are computed when first read.
    """

    def __init__(self, ranges: np.ndarray, first: int, last: int, group: int, chars: int, protocol: int,
                 sequence: int, sensor_time: Optional[int], host_time: float):
        self.ranges = ranges
        self.first = first
        self.last = last
        self.group = group
        self.chars = chars
        self.protocol = protocol
        self.sequence = sequence
        self.sensor_time = sensor_time
        self.host_time = host_time

    def __len__(self) -> int:
        return len(self.ranges)

    def __repr__(self) -> str:
        return (f"<rangefinder.Scan {self.sequence}: {len(self.ranges)} values, steps {self.first} to "
                f"{self.last}, group {self.group}, SCIP{self.protocol}>")

    def _shape(self):
        return _geometry(self.first, self.group, len(self.ranges))

    @property
    def steps(self) -> np.ndarray:
        return self._shape()[0]

    @property
    def angles(self) -> np.ndarray:
        return self._shape()[1]

    @functools.cached_property
    def valid(self) -> np.ndarray:
        return self.ranges >= MIN_VALID_RANGE

    @functools.cached_property
    def x(self) -> np.ndarray:
        return self.ranges * self._shape()[2]

    @functools.cached_property
    def y(self) -> np.ndarray:
        return self.ranges * self._shape()[3]

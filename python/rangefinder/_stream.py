"""An endless measurement, scan by scan."""

from __future__ import annotations

import logging

from ._scan import Scan

_log = logging.getLogger("rangefinder")


class Stream:
    """The scans of an endless measurement ("MD"/"MS" with 0 scans in SCIP2,
    one "G" after another in SCIP1), one per iteration, as they arrive.

    A block that arrives broken is skipped: it is counted in ``lost`` and
    logged with its reason as a warning, and the next scan's ``sequence``
    shows the gap. A stream that ends (the line goes quiet, the sensor
    resets or leaves measurement) raises LineLostError or BadReplyError.
    The measurement stops ("QT", or "L0" in SCIP1), leaving the sensor idle,
    when the stream is closed: by ``close()``, at the end of a ``with``
    block, when the stream object goes away after a loop over it ends or
    breaks, when the Sensor closes, and on any exception in a read,
    KeyboardInterrupt included. While it runs, the Sensor refuses every
    other call. Each scan's ranges are a copy, as the stream reuses its
    buffer for the next block.
    """

    def __init__(self, port, *, first: int, last: int, group: int, interval: int, chars: int):
        self._port = port
        self._shape = (first, last, group, chars, port.protocol)
        self._id = port.stream_start(first, last, group, interval, chars)
        self._running = True
        self.lost = 0

    def __iter__(self) -> "Stream":
        return self

    def __next__(self) -> Scan:
        # Whatever interrupts a read or the making of its scan (Ctrl-C
        # included) stops the measurement before it goes on: the traceback
        # keeps this stream alive, so its end would come too late.
        try:
            while self._running:
                block = self._port.stream_read(self._id)
                if block is None:  # stopped meanwhile (the Sensor closed, say)
                    break
                ranges, sequence, sensor_time, host_time, reason = block
                if ranges is not None:
                    return Scan(ranges, *self._shape, sequence, sensor_time, host_time)
                self.lost += 1
                _log.warning("scan %d of the stream lost: %s", sequence, reason)
        except BaseException:
            self.close()
            raise
        self._running = False
        raise StopIteration

    def __enter__(self) -> "Stream":
        return self

    def __exit__(self, *exc) -> None:
        self.close()

    def __del__(self) -> None:
        if getattr(self, "_running", False):
            self.close()

    @property
    def running(self) -> bool:
        return self._running

    def close(self) -> None:
        """Stops the measurement; nothing if it has stopped already."""
        if not self._running:
            return
        self._running = False
        self._port.stream_stop(self._id)

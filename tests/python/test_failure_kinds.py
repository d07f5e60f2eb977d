"""Each way a sensor fails raises its exception class, chosen from the kind
the library recorded for the call: a sensor played by the test itself on a
pty answers one command with a fault."""

import os
import select
import threading
import time

import pytest

import rangefinder


def sealed(text):
    """A SCIP2 line: the text, its check character and the line feed."""
    return text + chr((sum(text.encode()) & 0x3F) + 0x30) + "\n"


class ScriptedSensor:
    """A SCIP2 sensor at the master side of a pty: the version request and
    the stop are answered as a sensor would, the faulty command with the
    script's reply (bytes, or a callable that sends for itself)."""

    NORMAL = {"VV\n": "VV\n00P\n" + "VEND:x;D\n" + "\n", "QT\n": "QT\n00P\n\n", "BM\n": "BM\n00P\n\n"}

    def __init__(self, faults):
        self.master, self.slave = os.openpty()
        self.path = os.ttyname(self.slave)
        self.faults = dict(faults)
        self.done = False
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    def serve(self):
        pending = b""
        deadline = time.monotonic() + 60
        while not self.done and time.monotonic() < deadline:
            try:
                chunk = os.read(self.master, 256)
            except OSError:
                return
            pending += chunk
            while b"\n" in pending:
                line, pending = pending.split(b"\n", 1)
                self.answer(line.decode(errors="replace") + "\n")

    def answer(self, line):
        reply = self.faults.pop(line, None)
        if reply is None:
            reply = self.NORMAL.get(line, "")
        if callable(reply):
            reply(self)
        elif reply:
            os.write(self.master, reply.encode())

    def flood(self, head, unit, seconds):
        """Sends the head, then the unit again and again until a stop comes."""
        def send(sensor):
            os.write(sensor.master, head.encode())
            end = time.monotonic() + seconds
            heard = b""
            while time.monotonic() < end and not sensor.done:
                os.write(sensor.master, unit.encode())
                if select.select([sensor.master], [], [], 0.02)[0]:
                    heard += os.read(sensor.master, 256)
                    if b"QT\n" in heard:
                        os.write(sensor.master, b"QT\n00P\n\n")
                        return
        return send

    def close(self):
        self.done = True
        os.close(self.slave)
        os.close(self.master)


SCAN = "GD0044072501\n"
SCAN_HEAD = SCAN + "00P\n" + sealed("0000")
# A short scan: its deadline, a pause allowed before each of its lines, is short too.
SHORT = "GD0044006001\n"
SHORT_HEAD = SHORT + "00P\n" + sealed("0000")

CASES = [
    ("no echo", "BM\n", "", lambda s: s.laser(True), rangefinder.LineLostError, "NO ECHO BACK"),
    ("no status", "BM\n", "BM\n", lambda s: s.laser(True), rangefinder.LineLostError, "NO STATUS"),
    ("wrong echo", "BM\n", "BX\n00P\n\n", lambda s: s.laser(True), rangefinder.BadReplyError,
     "INVALID ECHO BACK"),
    ("failure status", "BM\n", "BM\n02R\n\n", lambda s: s.laser(True), rangefinder.BadReplyError,
     r"sensor status 2\).*STATUS CHECK FAILED : 02R"),
    ("wrong check character", SCAN, SCAN_HEAD + "0" * 64 + "X\n\n", lambda s: s.scan(),
     rangefinder.BadReplyError, "INVALID CHECK CHARACTER"),
    ("a reply without end", SHORT, None, lambda s: s.scan(44, 60), rangefinder.BadReplyError,
     "NO COMPLETE REPLY"),
    ("a bit rate the host does not know", None, None, lambda s: s.set_bitrate(12345),
     rangefinder.ArgumentError, "INVALID BITRATE"),
]


@pytest.mark.parametrize("name,command,reply,call,error,message", CASES, ids=[c[0] for c in CASES])
def test_each_kind_raises_its_class(name, command, reply, call, error, message):
    faults = {}
    if command is not None and reply is not None:
        faults[command] = reply
    sensor_side = ScriptedSensor(faults)
    if name == "a reply without end":
        sensor_side.faults[SHORT] = sensor_side.flood(SHORT_HEAD, sealed("0" * 64), 30)
    try:
        sensor = rangefinder.Sensor(sensor_side.path, bitrate=19200, protocol=2)
        try:
            if name == "wrong check character" or name == "a reply without end":
                sensor.laser(True)
            with pytest.raises(error, match=message):
                call(sensor)
        finally:
            sensor_side.done = True
            sensor.close()
    finally:
        sensor_side.close()


def test_a_device_in_use_names_its_holder():
    sensor_side = ScriptedSensor({})
    try:
        with rangefinder.Sensor(sensor_side.path, bitrate=19200, protocol=2):
            with pytest.raises(rangefinder.NoSensorError,
                               match=r"is in use by another program \(PID %d\)" % os.getpid()):
                rangefinder.Sensor(sensor_side.path, bitrate=19200, protocol=2)
    finally:
        sensor_side.close()

"""Every failure raises a RangefinderError that carries the library's reason."""

import os

import pytest

import rangefinder


def test_the_classes_form_one_family():
    for kind in (rangefinder.NoSensorError, rangefinder.LineLostError, rangefinder.BadReplyError,
                 rangefinder.ArgumentError):
        assert issubclass(kind, rangefinder.RangefinderError)
    assert issubclass(rangefinder.ArgumentError, ValueError)
    assert rangefinder.RangefinderError.__module__ == "rangefinder"


def test_a_missing_device_says_why(tmp_path):
    missing = tmp_path / "ttyACM9"
    with pytest.raises(rangefinder.NoSensorError, match="cannot open .*ttyACM9: No such file or directory"):
        rangefinder.Sensor(missing)


def test_a_line_where_nothing_answers():
    master, slave = os.openpty()
    try:
        with pytest.raises(rangefinder.NoSensorError,
                           match=r"no sensor answered on .* \(tried SCIP1 and SCIP2 at 19200, 57600 and "
                                 r"115200 bps\).*NO ECHO BACK"):
            rangefinder.Sensor(os.ttyname(slave), bitrate=19200, protocol=2)
    finally:
        os.close(slave)
        os.close(master)


def test_a_sensor_of_the_other_protocol():
    with rangefinder.Simulator(protocol=1) as sim:
        with pytest.raises(rangefinder.NoSensorError, match="answers in SCIP1, not in SCIP2"):
            rangefinder.Sensor(sim.path, bitrate=19200, protocol=2)


@pytest.mark.parametrize("protocol", [1, 2])
def test_an_unplugged_line(protocol):
    sim = rangefinder.Simulator(protocol=protocol)
    sensor = rangefinder.Sensor(sim.path, bitrate=19200)
    sim.close()  # the cable pulled: the pty's master is gone
    with pytest.raises(rangefinder.LineLostError, match="Could not send command : Input/output error"):
        sensor.scan()
    sensor.close()  # the laser can't be turned off any more; closing still works
    assert sensor.closed


@pytest.mark.parametrize("protocol", [1, 2])
def test_a_refused_request(protocol):
    # Steps beyond 768 are more than the sensor measures: it answers with a
    # failure status, which the library reports.
    with rangefinder.Sensor(protocol=protocol, bitrate=19200) as sensor:
        with pytest.raises(rangefinder.BadReplyError, match="STATUS CHECK FAILED"):
            sensor.scan(44, 900)
        assert len(sensor.scan()) == 682  # the sensor is still there


@pytest.mark.parametrize("call,message", [
    (lambda sensor: sensor.scan(700, 600), r"^last must not lie before first \(600 < 700\)$"),
    (lambda sensor: sensor.scan(first=-1), r"^first must be 0 to 9{3,4}, not -1$"),
    (lambda sensor: sensor.scan(last=10000), r"^last must be 0 to 9{3,4}, not 10000$"),
    (lambda sensor: sensor.scan(group=100), r"^group must be 0 to 99, not 100$"),
    (lambda sensor: sensor.stream(interval=10), r"^interval must be 0 to 9, not 10$"),
    (lambda sensor: sensor.stream(first=-1), r"^first must be 0 to 9{3,4}, not -1$"),
    (lambda sensor: sensor.scan(chars=4), "chars must be 2 or 3"),
    (lambda sensor: sensor.set_bitrate(12345), "INVALID BITRATE"),
    (lambda sensor: sensor.set_bitrate(-1), "INVALID BITRATE"),
])
def test_refused_arguments_are_named_with_their_range_and_never_sent(simulated, call, message):
    sim, sensor = simulated
    sent = len(sim.commands())
    with pytest.raises(rangefinder.ArgumentError, match=message):
        call(sensor)
    assert sim.commands()[sent:] == [], "a refused call reached the sensor"


def test_a_device_path_with_a_null_byte_is_refused_as_python_refuses_one():
    with pytest.raises(ValueError, match="embedded null byte"):
        rangefinder.Sensor("/dev/pts/\0x")
    with pytest.raises(ValueError, match="embedded null byte"):
        open("/dev/pts/\0x")  # the same refusal, from Python itself


def test_unknown_settings_are_refused_before_connecting(tmp_path):
    with pytest.raises(rangefinder.ArgumentError, match="protocol must be 1 or 2"):
        rangefinder.Sensor(tmp_path, protocol=3)
    with pytest.raises(rangefinder.ArgumentError, match="bit rate 1234"):
        rangefinder.Sensor(tmp_path, bitrate=1234)
    with pytest.raises(ValueError, match="protocol must be 1 or 2"):
        rangefinder.Simulator(protocol=3)


def test_a_closed_sensor():
    sensor = rangefinder.Sensor(bitrate=19200)
    sensor.close()
    sensor.close()
    with pytest.raises(rangefinder.RangefinderError, match="the sensor is closed"):
        sensor.scan()
    with pytest.raises(rangefinder.RangefinderError, match="the sensor is closed"):
        sensor.protocol

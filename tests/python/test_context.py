"""The context managers leave the laser off and the line closed, also when
the block ends with an exception."""

import pytest

import rangefinder

LASER_OFF = {1: "L0", 2: "QT"}


class Boom(Exception):
    pass


@pytest.mark.parametrize("protocol", [1, 2])
@pytest.mark.parametrize("fails", [False, True], ids=["returns", "raises"])
def test_the_laser_is_off_after_the_block(protocol, fails):
    with rangefinder.Simulator(protocol=protocol) as sim:
        try:
            with rangefinder.Sensor(sim.path, bitrate=19200) as sensor:
                sensor.scan()
                assert sim.laser_on
                if fails:
                    raise Boom()
        except Boom:
            pass
        assert sensor.closed
        assert not sim.laser_on
        assert sim.commands()[-1] == LASER_OFF[protocol]


def test_a_sensor_dropped_without_closing_turns_the_laser_off():
    with rangefinder.Simulator() as sim:
        sensor = rangefinder.Sensor(sim.path, bitrate=19200)
        sensor.scan()
        del sensor
        assert not sim.laser_on


def test_the_simulator_closes_on_exit():
    with rangefinder.Simulator() as sim:
        assert sim.path.startswith("/dev/pts/")
    assert sim.closed
    with pytest.raises(rangefinder.RangefinderError, match="the simulator is closed"):
        sim.path

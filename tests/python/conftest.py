"""Fixtures shared by the module's tests: simulated sensors and sensors
connected to them. Connecting takes a second or more (the library's fixed
pauses), so a connected sensor serves every test of a file."""

import pytest

import rangefinder


@pytest.fixture(scope="module", params=[1, 2], ids=["scip1", "scip2"])
def simulated(request):
    """A simulator of each protocol and a sensor connected to it."""
    with rangefinder.Simulator(protocol=request.param) as sim:
        with rangefinder.Sensor(sim.path) as sensor:
            yield sim, sensor


"""Fixtures shared by the module's tests: simulated sensors and sensors
connected to them. Connecting takes a second or more (the library's fixed
pauses), so a connected sensor serves every test of a file."""

import json

import pytest

import rangefinder


@pytest.fixture(scope="module", params=[1, 2], ids=["scip1", "scip2"])
def simulated(request):
    """A simulator of each protocol and a sensor connected to it."""
    with rangefinder.Simulator(protocol=request.param) as sim:
        with rangefinder.Sensor(sim.path) as sensor:
            yield sim, sensor



@pytest.fixture
def recording():
    """Writes scans (sequences of ranges over steps 44 to 725) as the lines
    of a "rangefinder scan --format json" recording."""
    def write(path, scans):
        with open(path, "w") as out:
            for index, ranges in enumerate(scans):
                points = [{"step": 44 + i, "range": int(r)} for i, r in enumerate(ranges)]
                out.write(json.dumps({"scan": index, "first": 44, "last": 725, "group": 1, "chars": 3,
                                      "points": points}) + "\n")
        return path
    return write

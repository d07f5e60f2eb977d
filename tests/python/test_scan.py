"""Single scans through the arrays, against the simulator's scene."""

import math
import threading
import time

import numpy as np
import pytest

import rangefinder

# first, last, group, chars: the default scan, every step a scan may ask
# for in groups, a few steps around the heading, a group that does not
# divide the steps.
SHAPES = [
    (44, 725, 1, 3),
    (0, 768, 3, 2),
    (382, 386, 1, 3),
    (100, 110, 4, 3),
]


@pytest.mark.parametrize("first,last,group,chars", SHAPES)
def test_scan_carries_the_scene(simulated, first, last, group, chars):
    sim, sensor = simulated
    scan = sensor.scan(first, last, group, chars)
    chars = 2 if sensor.protocol == 1 else chars  # SCIP1 sends 2 characters a value
    expected = rangefinder.Simulator.scene(first, last, group, chars)
    np.testing.assert_array_equal(scan.ranges, expected)
    assert scan.ranges.dtype.kind == "i"
    assert (scan.first, scan.last, scan.group, scan.chars) == (first, last, group, chars)

    steps = np.arange(first, first + group * len(expected), group)
    np.testing.assert_array_equal(scan.steps, steps)
    # 1024 steps a turn, step 384 straight ahead, angles growing to the left.
    angles = (steps - 384) * (2 * math.pi / 1024)
    np.testing.assert_allclose(scan.angles, angles, rtol=0, atol=1e-12)
    np.testing.assert_allclose(scan.x, expected * np.cos(angles), rtol=0, atol=1e-9)
    np.testing.assert_allclose(scan.y, expected * np.sin(angles), rtol=0, atol=1e-9)
    np.testing.assert_array_equal(scan.valid, expected >= 20)


def test_points_lie_where_the_room_is(simulated):
    # The room: the wall 3 m ahead and the left wall 2 m away.
    _, sensor = simulated
    scan = sensor.scan(380, 388)
    assert np.all(np.abs(scan.x - 3000) < 5)
    left = sensor.scan(640, 640)  # 90 degrees to the left
    assert abs(left.y[0] - 2000) < 5 and abs(left.x[0]) < 5


def test_error_codes_are_not_valid(simulated):
    # Steps outside the field of view carry no echo: value 0.
    _, sensor = simulated
    scan = sensor.scan(0, 50)
    assert not scan.valid[:44].any()
    assert scan.valid[44:].all()


def test_ranges_lie_in_the_librarys_own_buffer(simulated):
    _, sensor = simulated
    scan = sensor.scan()
    assert not scan.ranges.flags.owndata
    assert type(scan.ranges.base).__name__ == "PyCapsule"
    scan.ranges[0] = 1  # the array is the caller's, as the library's arrays are
    assert scan.ranges[0] == 1


def test_scans_are_numbered_and_stamped(simulated):
    _, sensor = simulated
    before = time.time()
    first = sensor.scan()
    second = sensor.scan()
    after = time.time()
    assert second.sequence == first.sequence + 1
    assert before <= first.host_time <= second.host_time <= after
    assert first.sensor_time is None


def test_shared_geometry_cannot_be_changed_through_a_scan(simulated):
    _, sensor = simulated
    scan = sensor.scan()
    with pytest.raises(ValueError):
        scan.angles[0] = 0.0
    assert sensor.scan().angles[0] == pytest.approx((44 - 384) * 2 * math.pi / 1024)


def test_threads_share_a_sensor(simulated):
    # The calls of several threads take turns on the line; none gets another's reply.
    _, sensor = simulated
    chars = 2 if sensor.protocol == 1 else 3
    shapes = [(44, 725, 1), (0, 100, 5), (300, 400, 2)]
    failures = []

    def scan_repeatedly(first, last, group):
        expected = rangefinder.Simulator.scene(first, last, group, chars)
        try:
            for _ in range(50):
                if not np.array_equal(sensor.scan(first, last, group).ranges, expected):
                    failures.append((first, last, group))
        except rangefinder.RangefinderError as e:
            failures.append(e)

    threads = [threading.Thread(target=scan_repeatedly, args=shape) for shape in shapes]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join(timeout=60)
    assert not any(thread.is_alive() for thread in threads)
    assert failures == []

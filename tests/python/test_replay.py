"""A recording served again by the simulator."""

import numpy as np
import pytest

import rangefinder


@pytest.mark.parametrize("protocol", [1, 2])
def test_scans_come_back_in_turn(tmp_path, recording, protocol):
    steps = np.arange(44, 726)
    scans = [1000 + steps, 4000 - steps * 2]
    path = tmp_path / "hall.jsonl"
    recording(path, scans)
    with rangefinder.Simulator(protocol=protocol, replay=path) as sim:
        with rangefinder.Sensor(sim.path, bitrate=19200) as sensor:
            for k in range(3):
                np.testing.assert_array_equal(sensor.scan().ranges, scans[k % 2])


def test_a_file_that_is_no_recording(tmp_path):
    path = tmp_path / "notes.txt"
    path.write_text("hello\n")
    with pytest.raises(rangefinder.ArgumentError, match="notes.txt:1: not a recorded scan"):
        rangefinder.Simulator(replay=path)
    with pytest.raises(rangefinder.ArgumentError, match="cannot read"):
        rangefinder.Simulator(replay=tmp_path / "missing.jsonl")

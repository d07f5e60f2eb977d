"""The stream: an endless measurement, scan by scan, stopped however the
loop over it ends."""

import os
import signal
import subprocess
import sys
import textwrap
import time

import numpy as np
import pytest

import rangefinder

LASER_OFF = {1: "L0", 2: "QT"}
STEPS = np.arange(44, 726)
# Three scans that differ everywhere, served in turn, so that each streamed
# scan shows which one the sensor sent.
RECORDED = [500 + STEPS, 3000 - STEPS * 2, (STEPS * 7) % 4000 + 20]


@pytest.fixture(params=[1, 2], ids=["scip1", "scip2"])
def replaying(request, tmp_path, recording):
    path = recording(tmp_path / "three.jsonl", RECORDED)
    with rangefinder.Simulator(protocol=request.param, replay=path) as sim:
        with rangefinder.Sensor(sim.path, bitrate=19200) as sensor:
            yield sim, sensor


def test_scans_arrive_in_order_as_sent(replaying):
    sim, sensor = replaying
    before = time.time()
    scans = []
    with sensor.stream() as stream:
        for scan in stream:
            scans.append(scan)
            if len(scans) == 300:
                break
    after = time.time()
    assert [scan.sequence for scan in scans] == list(range(300))
    for k, scan in enumerate(scans):
        np.testing.assert_array_equal(scan.ranges, RECORDED[k % 3])
    sent = sim.sent_scans()
    for scan, values in zip(scans, sent):
        np.testing.assert_array_equal(scan.ranges, values)
    host_times = [scan.host_time for scan in scans]
    assert before - 1 <= host_times[0] and host_times[-1] <= after + 1
    # Estimates of when the sensor took each scan: in order, but for the
    # estimate's own corrections (well below a millisecond).
    assert min(np.diff(host_times)) > -1e-3
    if sensor.protocol == 2:
        sensor_times = [scan.sensor_time for scan in scans]
        assert sensor_times == sorted(sensor_times)
    else:
        assert all(scan.sensor_time is None for scan in scans)
    assert not stream.running and stream.lost == 0
    assert not sim.laser_on
    assert sim.commands()[-1] == LASER_OFF[sensor.protocol]


def test_each_scan_keeps_its_own_values(replaying):
    # The stream reuses its buffer; the arrays handed out must not change.
    _, sensor = replaying
    with sensor.stream() as stream:
        first, second, third, fourth = (next(stream) for _ in range(4))
    np.testing.assert_array_equal(first.ranges, RECORDED[0])
    np.testing.assert_array_equal(fourth.ranges, RECORDED[0])
    np.testing.assert_array_equal(second.ranges, RECORDED[1])
    assert first.x.shape == (682,) and first.valid.all()


class Boom(Exception):
    pass


@pytest.mark.parametrize("protocol", [1, 2])
@pytest.mark.parametrize("ending", ["break", "exception", "close"])
def test_however_the_loop_ends_the_sensor_is_left_idle(protocol, ending):
    with rangefinder.Simulator(protocol=protocol) as sim:
        with rangefinder.Sensor(sim.path, bitrate=19200) as sensor:
            try:
                for scan in sensor.stream(group=2):
                    assert len(scan) == 341
                    if ending == "break":
                        break
                    if ending == "exception":
                        raise Boom()
                    sensor.close()  # stops the stream under the loop, which then ends
            except Boom:
                pass
            assert not sim.laser_on
            assert sim.commands()[-1] == LASER_OFF[protocol]
            if ending != "close":
                assert len(sensor.scan()) == 682  # the sensor takes commands again


def test_other_calls_wait_for_the_stream_to_stop(simulated):
    _, sensor = simulated
    with sensor.stream() as stream:
        next(stream)
        with pytest.raises(rangefinder.RangefinderError, match="a stream is running"):
            sensor.scan()
        with pytest.raises(rangefinder.RangefinderError, match="a stream is running"):
            sensor.stream()
    assert len(sensor.scan()) == 682


def test_a_damaged_block_is_skipped_and_counted(caplog):
    with rangefinder.Simulator() as sim:
        with rangefinder.Sensor(sim.path, bitrate=19200) as sensor:
            with sensor.stream() as stream:
                # The scan before the damage is where the count starts: the
                # damaged two may be the very next blocks, and their gap then
                # lies before the first scan read after them.
                scans = [next(stream)]
                sim.damage_replies("MD", 2)
                # The simulator may have written many blocks ahead of the
                # reader, so the damaged two come some scans later: read
                # until both are counted, then a few more.
                while stream.lost < 2:
                    assert len(scans) < 2000, "the damaged blocks never came"
                    scans.append(next(stream))
                scans += [next(stream) for _ in range(3)]
    sequences = [scan.sequence for scan in scans]
    # Two sequence numbers are missing, and nothing damaged came through.
    assert stream.lost == 2
    assert sequences[-1] - sequences[0] == len(scans) - 1 + 2
    for scan in scans:
        np.testing.assert_array_equal(scan.ranges, rangefinder.Simulator.scene())
    lost = [r.getMessage() for r in caplog.records if r.name == "rangefinder" and r.levelname == "WARNING"]
    assert len(lost) == 2 and all("wrong check character" in message for message in lost)


@pytest.mark.parametrize("protocol", [1, 2])
def test_an_unplugged_line_ends_the_stream(protocol):
    sim = rangefinder.Simulator(protocol=protocol)
    sensor = rangefinder.Sensor(sim.path, bitrate=19200)
    stream = sensor.stream()
    next(stream)
    sim.close()
    with pytest.raises(rangefinder.LineLostError,
                       match="the stream ended: (the line hung up|the line failed|could not send)"):
        for _ in stream:
            pass
    assert not stream.running
    assert not sensor._port.streaming
    sensor.close()


def test_an_interrupt_while_a_scan_is_made_stops_the_measurement_at_once(replaying, monkeypatch):
    # The traceback holds the stream alive, so stopping it when it goes
    # away would come too late for the handler of the interrupt.
    sim, sensor = replaying
    stream = sensor.stream()
    next(stream)

    def interrupted(*args):
        raise KeyboardInterrupt

    monkeypatch.setattr(rangefinder._stream, "Scan", interrupted)
    with pytest.raises(KeyboardInterrupt):
        next(stream)
    assert not stream.running
    assert not sim.laser_on
    assert sim.commands()[-1] == LASER_OFF[sensor.protocol]


CHILD = textwrap.dedent("""
    import rangefinder, sys
    with rangefinder.Simulator(protocol=PROTOCOL, scan_period_ms=100) as sim:
        with rangefinder.Sensor(sim.path, bitrate=19200) as sensor:
            try:
                for scan in sensor.stream():
                    print("streaming", flush=True)
            except KeyboardInterrupt:
                # On a line of its own: Ctrl-C may come between a print's
                # text and its line feed.
                print()
                print("interrupted", sim.laser_on, sim.commands()[-1], flush=True)
""")


@pytest.mark.parametrize("protocol", [1, 2])
def test_ctrl_c_stops_the_stream(protocol):
    child = subprocess.Popen([sys.executable, "-c", CHILD.replace("PROTOCOL", str(protocol))],
                             stdout=subprocess.PIPE, text=True)
    try:
        assert child.stdout.readline() == "streaming\n"
        child.send_signal(signal.SIGINT)
        out, _ = child.communicate(timeout=30)
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()
    assert child.returncode == 0
    assert out.splitlines()[-1] == f"interrupted False {LASER_OFF[protocol]}"

"""The library's console text goes to the logger "rangefinder", never to
the process's standard output."""

import logging
import os
import threading

import rangefinder


def test_console_lines_are_log_records(capfd, caplog):
    with caplog.at_level(logging.DEBUG, logger="rangefinder"):
        with rangefinder.Sensor(bitrate=19200) as sensor:
            sensor.scan()
            try:
                sensor.scan(44, 900)
            except rangefinder.BadReplyError:
                pass
    out, err = capfd.readouterr()
    assert out == "" and err == ""
    records = [(r.levelno, r.getMessage()) for r in caplog.records if r.name == "rangefinder"]
    assert (logging.DEBUG, "status = 00P") in records
    assert (logging.DEBUG, "Connected at 19200 bps in SCIP2") in records
    failures = [message for level, message in records if level == logging.INFO]
    assert any(message.startswith("STATUS CHECK FAILED") for message in failures)


def test_each_scan_logs_its_status_line_while_debug_is_on(caplog):
    with rangefinder.Sensor(bitrate=19200) as sensor:
        sensor.scan()  # the laser on: from now on a scan is its command alone
        for level, statuses in ((logging.DEBUG, 2), (logging.INFO, 0), (logging.DEBUG, 2)):
            caplog.clear()
            with caplog.at_level(level, logger="rangefinder"):
                sensor.scan()
                sensor.scan()
            logged = [r for r in caplog.records if r.name == "rangefinder" and r.getMessage() == "status = 00P"]
            assert len(logged) == statuses, logging.getLevelName(level)


def test_other_threads_run_while_a_call_waits_on_the_line():
    # A line where nothing answers keeps the connecting thread waiting for
    # over a second. The library's first act is a line feed to the sensor;
    # reading it needs the interpreter, which the waiting thread must have
    # let go of.
    master, slave = os.openpty()
    done = threading.Event()

    def connect():
        try:
            rangefinder.Sensor(os.ttyname(slave), bitrate=19200, protocol=2)
        except rangefinder.NoSensorError:
            pass
        done.set()

    worker = threading.Thread(target=connect)
    worker.start()
    try:
        assert os.read(master, 1) == b"\n"
        assert not done.is_set()
    finally:
        worker.join(timeout=30)
        os.close(slave)
        os.close(master)
    assert done.is_set()

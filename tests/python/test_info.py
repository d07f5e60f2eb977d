"""The sensor's reports as dictionaries, and the connection's properties."""

import rangefinder


def test_reports_are_dictionaries_of_their_fields(simulated):
    sim, sensor = simulated
    info = sensor.info()
    version = info["version"]
    assert version["VEND"] == "Example Sensors"
    assert version["SERI"] == "SIM00001"
    if sensor.protocol == 1:
        assert set(info) == {"version"}
        assert version["PROT"] == "SCIP 1.1"
        return
    assert set(info) == {"version", "parameters", "status"}
    assert version["PROT"] == "SCIP 2.0"  # the check character is not part of a value
    assert info["parameters"]["DMIN"] == "20"
    assert info["parameters"]["DMAX"] == "5600"
    assert info["status"]["STAT"] == "sensor is working normally"


def test_properties_name_the_connection(simulated):
    sim, sensor = simulated
    assert sensor.device == sim.path
    assert sensor.protocol == sim.protocol
    assert sensor.bitrate == 19200
    assert not sensor.closed
    assert repr(sensor) == f"<rangefinder.Sensor SCIP{sim.protocol} at 19200 bps on {sim.path}>"


def test_bitrate_changes_on_both_ends(simulated):
    sim, sensor = simulated
    sensor.set_bitrate(57600)
    try:
        assert sensor.bitrate == 57600
        assert sim.bitrate == 57600
        assert len(sensor.scan()) == 682
    finally:
        sensor.set_bitrate(19200)
    assert sim.bitrate == 19200


def test_laser_switches(simulated):
    sim, sensor = simulated
    sensor.laser(True)
    assert sim.laser_on and sensor.laser_on
    sensor.laser(False)
    assert not sim.laser_on and not sensor.laser_on
    sensor.scan()  # turns it on again
    assert sim.laser_on


def test_the_built_in_simulator_serves_without_a_device():
    with rangefinder.Sensor(protocol=1) as sensor:
        assert sensor.simulator is not None
        assert sensor.device == sensor.simulator.path
        assert sensor.protocol == 1
        assert len(sensor.scan()) == 682
    assert sensor.simulator.closed

#!/usr/bin/env python3
"""dds/type_hash.py against the hashes ROS 2 itself gives its types, and a
LaserScan with one member changed, whose hash must change with it."""
import pathlib
import subprocess
import sys
import tempfile

# As ROS 2 (Iron, Jazzy) reports them (`ros2 topic info -v`, its generated
# type description files).
ROS2_HASHES = {
    'builtin_interfaces/msg/Time': 'RIHS01_b106235e25a4c5ed35098aa0a61a3ee9c9b18d197f398b0e4206cea9acf9c197',
    'std_msgs/msg/Header': 'RIHS01_f49fb3ae2cf070f793645ff749683ac6b06203e41c891e17701b1cb597ce6a01',
    'sensor_msgs/msg/LaserScan': 'RIHS01_64c191398013af96509d518dac71d5164f9382553fce5c1f8cca5be7924bd828',
}


def hashes(script, idl):
    out = subprocess.run([sys.executable, script, str(idl)], check=True, capture_output=True, text=True).stdout
    return dict(line.split() for line in out.splitlines())


def main():
    script, idl = sys.argv[1], pathlib.Path(sys.argv[2])
    failures = 0
    got = hashes(script, idl)
    for name, expected in ROS2_HASHES.items():
        if got.get(name) != expected:
            print(f'FAIL {name}: {got.get(name)}, ROS 2 gives {expected}')
            failures += 1
    # float32 -> float64 for one member, and a member renamed: other types.
    for old, new in (('float scan_time;', 'double scan_time;'), ('float range_min;', 'float range_lo;')):
        with tempfile.TemporaryDirectory() as folder:
            changed = pathlib.Path(folder) / 'Changed.idl'
            changed.write_text(idl.read_text().replace(old, new))
            other = hashes(script, changed)
            if other['sensor_msgs/msg/LaserScan'] == got['sensor_msgs/msg/LaserScan']:
                print(f'FAIL {old} -> {new} left the hash as it was')
                failures += 1
            if other['std_msgs/msg/Header'] != got['std_msgs/msg/Header']:
                print(f'FAIL {old} -> {new} changed the hash of Header, which does not hold it')
                failures += 1
    print('type hashes: all as ROS 2 gives them' if failures == 0 else f'type hashes: {failures} wrong')
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())

#!/usr/bin/env python3
"""One LaserScan sample as it travelled, decoded by npm's independent ROS 2
decoder (@foxglove/rosmsg2-serialization with @foxglove/rosmsg-msgs-common's
own ROS 2 definitions): its fields must be those the test's ROS 2-style
listener decoded from the same bytes, its ranges metres within the sensor's
limits or +Inf. The packages are installed into a temporary folder; without
npm or the registry the test is skipped (exit 77).

  foxglove_decode_test.py RANGEFINDER LISTENER LOOPBACK_XML DECODE_JS
"""
import json
import math
import os
import shutil
import signal
import subprocess
import sys
import tempfile

SKIP = 77
PACKAGES = ['@foxglove/rosmsg2-serialization@3', '@foxglove/rosmsg-msgs-common@3']


def install(folder):
    npm = shutil.which('npm')
    if npm is None:
        return 'npm is not installed'
    try:
        subprocess.run([npm, 'install', '--prefix', folder, '--no-save', '--no-audit', '--no-fund', *PACKAGES],
                       check=True, capture_output=True, text=True, timeout=240)
    except (subprocess.CalledProcessError, subprocess.TimeoutExpired) as e:
        return f'npm could not install {" ".join(PACKAGES)}: {getattr(e, "stderr", "") or e}'
    return None


def main():
    tool, listener, config, decoder = sys.argv[1:5]
    with tempfile.TemporaryDirectory(prefix='rf-dds-npm-') as folder:
        why = install(folder)
        if why:
            print(f'SKIP: {why}')
            return SKIP
        env = dict(os.environ, CYCLONEDDS_URI='file://' + config, XDG_CACHE_HOME=folder)
        domain = str(20 + os.getpid() % 200)
        name = f'decode_{os.getpid()}'
        cdr = os.path.join(folder, 'first.cdr')
        heard = subprocess.Popen([listener, domain, 'rt/' + name, '1', '60', cdr], stdout=subprocess.PIPE,
                                 text=True, env=env)
        publisher = subprocess.Popen([tool, 'publish', '--via', 'dds', '--name', name, '--domain', domain],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, env=env)
        try:
            out, _ = heard.communicate(timeout=90)
        finally:
            publisher.send_signal(signal.SIGINT)
            publisher.communicate(timeout=30)
        if heard.returncode != 0:
            print(f'FAIL: the listener heard no scan (exit {heard.returncode})')
            return 1
        words = next(line for line in out.splitlines() if line.startswith('scan ')).split()
        decoded = subprocess.run(['node', decoder, cdr], check=True, capture_output=True, text=True, timeout=60,
                                 env=dict(env, NODE_PATH=os.path.join(folder, 'node_modules'))).stdout
        message = json.loads(decoded)

    def number(value):
        return float(value) if not isinstance(value, str) else float(value.replace('Infinity', 'inf'))

    failures = []
    listened = {
        'sec': int(words[2]), 'nanosec': int(words[3]), 'frame_id': words[4],
        'angle_min': float(words[5]), 'angle_max': float(words[6]), 'angle_increment': float(words[7]),
        'time_increment': float(words[8]), 'scan_time': float(words[9]), 'range_min': float(words[10]),
        'range_max': float(words[11]),
    }
    ranges = [float(w) for w in words[13:13 + int(words[12])]]
    got = {
        'sec': message['header']['stamp']['sec'], 'nanosec': message['header']['stamp']['nanosec'],
        'frame_id': message['header']['frame_id'],
        **{k: number(message[k]) for k in listened if k not in ('sec', 'nanosec', 'frame_id')},
    }
    for key, value in listened.items():
        same = got[key] == value if isinstance(value, (int, str)) else math.isclose(got[key], value, rel_tol=1e-6)
        if not same:
            failures.append(f'{key}: npm decoded {got[key]}, the listener {value}')
    decoded_ranges = [number(r) for r in message['ranges']]
    if len(decoded_ranges) != len(ranges) or len(ranges) != 682:
        failures.append(f'{len(decoded_ranges)} ranges decoded, the listener {len(ranges)}, the scan 682')
    for i, (a, b) in enumerate(zip(decoded_ranges, ranges)):
        if not (a == b or math.isclose(a, b, rel_tol=1e-6)):
            failures.append(f'range {i}: npm {a}, the listener {b}')
            break
        if not (math.isinf(a) and a > 0) and not listened['range_min'] <= a <= listened['range_max']:
            failures.append(f'range {i}: {a} m is neither +Inf nor within the sensor\'s limits')
            break
    if message['intensities']:
        failures.append('intensities are not empty')
    for f in failures:
        print('FAIL ' + f)
    print('npm decoder: the sample as the listener decoded it' if not failures else f'npm decoder: {len(failures)} wrong')
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())

"""Foxglove's live connection to `rangefinder view`, read by Foxglove's own
WebSocket protocol library (npm's @foxglove/ws-protocol, installed by the
test into a temporary folder): two such clients and the project's page in
headless Chromium at once, each receiving scans equal to the scene and no
warning; and a client too slow for a fast sensor, warned how many scans it
skipped."""

import json
import os
import re
import shutil
import subprocess
import tempfile
import time
import unittest

from browser import Browser
from page_test import SimulatedSensor
from viewer import ViewProgram, tool_environment

TOOL = os.environ.get("RF_TOOL", "rangefinder")
HERE = os.path.dirname(os.path.abspath(__file__))
WAIT = 90  # seconds; generous, only there to catch a hang
PACKAGES = ["@foxglove/ws-protocol", "ws"]


def built_in_scene():
    """A scan of the built-in simulated sensor, as `rangefinder scan` writes it."""
    out = subprocess.run([TOOL, "scan", "--count", "1", "--format", "json"], capture_output=True,
                         timeout=WAIT, env=tool_environment(), check=True).stdout
    return json.loads(out.decode().splitlines()[0])


class FoxgloveLiveTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        npm = shutil.which("npm")
        if npm is None or shutil.which("node") is None:
            raise unittest.SkipTest("node and npm are not installed")
        cls.modules = tempfile.mkdtemp(prefix="rf-foxglove-npm-")
        try:
            subprocess.run([npm, "install", "--no-audit", "--no-fund", "--loglevel=error", "--prefix",
                            cls.modules] + PACKAGES, capture_output=True, timeout=180, check=True)
        except (subprocess.CalledProcessError, subprocess.TimeoutExpired) as error:
            shutil.rmtree(cls.modules, ignore_errors=True)
            raise unittest.SkipTest("npm could not install %s: %s" % (" ".join(PACKAGES), error))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.modules, ignore_errors=True)

    def client(self, url, count, pause_ms=0, until_status=False):
        env = dict(os.environ, NODE_PATH=os.path.join(self.modules, "node_modules"))
        args = ["node", os.path.join(HERE, "foxglove_client.js"), url, str(count), str(pause_ms)]
        if until_status:
            args.append("until-status")
        return subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)

    def test_two_clients_and_a_page_at_once_receive_the_scene(self):
        scene = built_in_scene()
        points = scene["points"]
        with ViewProgram(TOOL) as program:
            ws_url = program.url.replace("http://", "ws://")
            browser = Browser()
            self.addCleanup(browser.close)
            clients = [self.client(ws_url, 5), self.client(ws_url, 5)]
            tab = browser.open(program.url)
            tab.wait_for("document.body.dataset.state === 'live' && window.viewStats.scansDrawn > 3", WAIT)
            outputs = []
            for client in clients:
                out, err = client.communicate(timeout=WAIT)
                self.assertEqual(client.returncode, 0, err.decode())
                outputs.append([json.loads(line) for line in out.decode().splitlines()])
            # The page went on drawing beside them.
            tab.wait_for("window.viewStats.scansDrawn > 6", WAIT)

        for lines in outputs:
            # Each kept up with the sensor's ten scans a second: no warning.
            self.assertEqual([line for line in lines if "status" in line], [])
            self.assertEqual(lines[0]["serverInfo"]["name"], "rangefinder view")
            channel = lines[1]["channel"]
            self.assertEqual((channel["topic"], channel["encoding"], channel["schemaEncoding"]),
                             ("/scan", "json", "jsonschema"))
            messages = lines[2:]
            self.assertEqual(len(messages), 5)
            stamps = [int(m["timestamp"]) for m in messages]
            self.assertEqual(stamps, sorted(set(stamps)), "timestamps do not increase")
            for m in messages:
                scan = m["message"]
                self.assertEqual(scan["frame_id"], "laser")
                stamp = scan["timestamp"]
                self.assertEqual(stamp["sec"] * 10**9 + stamp["nsec"], int(m["timestamp"]))
                self.assertLess(abs(stamp["sec"] - time.time()), 60)
                self.assertAlmostEqual(scan["start_angle"], points[0]["rad"], places=8)
                self.assertAlmostEqual(scan["end_angle"], points[-1]["rad"], places=8)
                expected = [p["range"] / 1000 if p["range"] >= 20 else 0 for p in points]
                self.assertEqual(scan["ranges"], expected)
                self.assertEqual(scan["intensities"], [])

    def test_a_client_too_slow_for_the_sensor_is_warned_how_many_scans_it_missed(self):
        sensor = SimulatedSensor(["--scan-period", "0"])
        self.addCleanup(sensor.stop)
        with ViewProgram(TOOL, [sensor.path]) as program:
            client = self.client(program.url.replace("http://", "ws://"), 60, pause_ms=30, until_status=True)
            out, err = client.communicate(timeout=WAIT)
            self.assertEqual(client.returncode, 0, err.decode())
            self.assertEqual(program.stop(), 0, program.stderr())
            closing = program.stderr()
        lines = [json.loads(line) for line in out.decode().splitlines()]
        statuses = [line["status"] for line in lines if "status" in line]
        self.assertTrue(statuses, "no status came")
        counts = []
        for status in statuses:
            self.assertEqual((status["op"], status["level"], status["id"]), ("status", 1, "skipped-scans"))
            counts.append(int(re.search(r"skipped (\d+) scan", status["message"]).group(1)))
        self.assertGreater(counts[0], 0)
        self.assertEqual(counts, sorted(set(counts)), "a warning without a new count")
        # It was the only viewer: the closing line's count is its own, which
        # may have grown after the last warning it read.
        total = re.search(r"viewer\(s\) were dropped for not taking their data, (\d+) scan\(s\) were skipped",
                          closing)
        self.assertIsNotNone(total, closing)
        self.assertGreaterEqual(int(total.group(1)), counts[-1])


if __name__ == "__main__":
    unittest.main()

"""The page in headless Chromium against `rangefinder view` and the
simulated sensor: it connects, draws every valid value of each scan, counts
scans, pauses, shares the sensor with a second and a slow tab, says when the
line is lost, and the laser goes off when the program is stopped."""

import json
import os
import signal
import socket
import subprocess
import tempfile
import time
import unittest

from browser import Browser
from viewer import ViewProgram, tool_environment

TOOL = os.environ.get("RF_TOOL", "rangefinder")
ARTIFACTS = os.environ.get("RF_VIEW_ARTIFACTS", tempfile.gettempdir())
WAIT = 30  # seconds; generous, only there to catch a hang

FIRST, LAST = 44, 725


def recording_with_gaps(path):
    """A recorded scan in which every 7th step has no echo (code 0) and
    every 11th a code below 20; returns how many values are valid."""
    points, valid = [], 0
    for step in range(FIRST, LAST + 1):
        if step % 7 == 0:
            rng = 0
        elif step % 11 == 0:
            rng = 7
        else:
            rng = 900 + 3 * (step - FIRST)
        valid += rng >= 20
        points.append({"step": step, "range": rng})
    with open(path, "w") as out:
        out.write(json.dumps({"scan": 0, "protocol": 2, "first": FIRST, "last": LAST, "group": 1,
                              "chars": 3, "points": points}) + "\n")
    return valid


class SimulatedSensor:
    """`rangefinder sim` in a process of its own, so a test can pull its
    line (kill it) and ask it for its status afterwards."""

    def __init__(self, args=()):
        self.process = subprocess.Popen([TOOL, "sim"] + list(args), stdin=subprocess.DEVNULL,
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                        env=tool_environment())
        self.path = self.process.stdout.readline().decode().strip()
        if not self.path.startswith("/dev/"):
            self.stop()
            raise RuntimeError("rangefinder sim printed no device")

    def status_report(self):
        info = subprocess.run([TOOL, "info", self.path], capture_output=True, timeout=WAIT,
                              env=tool_environment())
        return info.stdout.decode()

    def stop(self, sig=signal.SIGTERM):
        if self.process.poll() is None:
            self.process.send_signal(sig)
        try:
            self.process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.process.stdout.close()


def rising(tab, element_id, within=WAIT):
    """Waits until the number shown in the element grows; the two readings."""
    before = tab.number(element_id)
    tab.wait_for("Number(document.getElementById('%s').textContent) > %d" % (element_id, before), within)
    return before, tab.number(element_id)


def websocket_handshake(url, origin):
    """The status line with which the program answers a WebSocket request
    for the scans that carries this Origin (None: no Origin at all)."""
    host = url.split("/")[2]
    address, port = host.split(":")
    request = ("GET /scans HTTP/1.1\r\nHost: %s\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
               "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n" % host)
    if origin:
        request += "Origin: %s\r\n" % origin
    with socket.create_connection((address, int(port)), timeout=WAIT) as connection:
        connection.sendall((request + "\r\n").encode())
        reply = b""
        try:
            while b"\r\n" not in reply:
                chunk = connection.recv(4096)
                if not chunk:
                    break
                reply += chunk
        except ConnectionResetError:
            pass
    return reply.split(b"\r\n")[0].decode(errors="replace")


def point_at(tab, across, down):
    """Moves the pointer over the top-down picture, to a share of its width and height."""
    tab.evaluate("""(() => {
        const c = document.getElementById('top-down'), box = c.getBoundingClientRect();
        c.dispatchEvent(new PointerEvent('pointermove', {bubbles: true,
            clientX: box.left + box.width * %f, clientY: box.top + box.height * %f}));
    })()""" % (across, down))


class PageTest(unittest.TestCase):
    def setUp(self):
        self.browser = Browser()
        self.addCleanup(self.browser.close)

    def start_view(self, args=(), status=0):
        """The program, stopped with Ctrl-C at the end of the test, when it
        must end with `status` (also under the sanitizers, whose reports
        change it)."""
        program = ViewProgram(TOOL, args)
        self.addCleanup(program.close_pipes)  # cleanups run last first
        self.addCleanup(lambda: self.assertEqual(program.stop(signal.SIGINT), status, program.stderr()))
        return program

    def live_tab(self, program):
        tab = self.browser.open(program.url)
        tab.wait_for("document.body.dataset.state === 'live' && window.viewStats.scansDrawn > 0", WAIT)
        return tab

    def test_draws_every_valid_value_of_the_scans(self):
        with tempfile.TemporaryDirectory() as folder:
            recording = os.path.join(folder, "gaps.jsonl")
            valid = recording_with_gaps(recording)
            sensor = SimulatedSensor(["--replay", recording])
            self.addCleanup(sensor.stop)
            program = self.start_view([sensor.path])
            tab = self.live_tab(program)
            rising(tab, "sequence")
            rising(tab, "scans-drawn")
            self.assertEqual(tab.number("value-count"), LAST - FIRST + 1)
            self.assertEqual(tab.number("valid-values"), valid)
            self.assertEqual(tab.number("drawn-points"), valid)
            self.assertEqual(tab.number("lost"), 0)
            self.assertIn("Example Sensors", tab.text("version"))
            self.assertIn("DMAX", tab.text("parameters"))
            self.assertGreater(float(tab.text("rate")), 0)
            # The range under the pointer: straight ahead lies step 384.
            point_at(tab, 0.5, 0.03)
            expected = "%.3f m (step 384)" % ((900 + 3 * (384 - FIRST)) / 1000)
            tab.wait_for("document.getElementById('pointer').textContent.includes(%s)" % json.dumps(expected), WAIT)

    def test_the_simulated_room_in_either_protocol(self):
        for protocol in ("1", "2"):
            with self.subTest(protocol=protocol):
                program = ViewProgram(TOOL, ["--sim-protocol", protocol])
                tab = self.live_tab(program)
                rising(tab, "scans-drawn")
                self.assertGreater(tab.number("valid-values"), 600)
                self.assertEqual(tab.number("drawn-points"), tab.number("valid-values"))
                self.assertIn("SCIP %s" % ("1.1" if protocol == "1" else "2.0"), tab.text("version"))
                if protocol == "2":
                    # The post ahead, a little to the left, under the pointer.
                    point_at(tab, 0.44, 0.34)
                    tab.wait_for("document.getElementById('pointer').textContent.includes('Scan: 1.')", WAIT)
                    os.makedirs(ARTIFACTS, exist_ok=True)
                    tab.screenshot(os.path.join(ARTIFACTS, "view-page.png"))
                tab.close()
                self.assertEqual(program.stop(signal.SIGINT), 0, program.stderr())
                program.close_pipes()

    def test_pause_holds_the_picture_while_scans_still_arrive(self):
        program = self.start_view()
        tab = self.live_tab(program)
        tab.click("pause")
        tab.wait_for("document.body.dataset.state === 'paused'", WAIT)
        time.sleep(0.2)  # a frame already asked for may still come
        drawn, sequence = tab.number("scans-drawn"), tab.text("sequence")
        received = tab.evaluate("window.viewStats.scansReceived")
        tab.wait_for("window.viewStats.scansReceived > %d + 20" % received, WAIT)
        self.assertEqual(tab.number("scans-drawn"), drawn)
        self.assertEqual(tab.text("sequence"), sequence)
        tab.click("pause")
        tab.wait_for("document.body.dataset.state === 'live'", WAIT)
        rising(tab, "scans-drawn")

    def test_tabs_each_at_their_own_pace(self):
        program = self.start_view()
        quick = self.live_tab(program)
        slow = self.live_tab(program)
        rising(quick, "scans-drawn")
        rising(slow, "scans-drawn")
        # The slow tab's page is busy for 3 s and takes no scan; the other
        # goes on, and afterwards the slow one gets the newest scan, not the
        # ones it missed, which count as dropped.
        before = slow.evaluate("Number(document.getElementById('sequence').textContent)")
        slow.evaluate("""setTimeout(() => {
            const now = () => performance.timeOrigin + performance.now(), start = now();
            while (now() < start + 3000);
            window.busy = [start, now()];
        }, 0), 0""")
        slow.wait_for("window.busy !== undefined", WAIT)
        start, end = slow.evaluate("window.busy")
        drawn_meanwhile = quick.evaluate("window.viewStats.drawnAt.filter((t) => t > %f && t < %f).length" % (start, end))
        self.assertGreaterEqual(drawn_meanwhile, 3)
        slow.wait_for("Number(document.getElementById('dropped').textContent) > 0", WAIT)
        # The scan that was on its way when the page fell busy may be drawn
        # first; the newest comes with the next.
        rising(slow, "scans-drawn")
        rising(slow, "scans-drawn")
        after = slow.evaluate("Number(document.getElementById('sequence').textContent)")
        newest = quick.evaluate("Number(document.getElementById('sequence').textContent)")
        self.assertGreater(after, before)
        # Near the other tab, not a backlog of the busy seconds behind it.
        self.assertLess(abs(newest - after), (after - before) / 2)

    def test_zoom_and_pan_move_the_picture_under_the_pointer(self):
        program = self.start_view()
        tab = self.live_tab(program)
        distance = "Number(document.getElementById('pointer').textContent.match(/Pointer ([0-9.]+) m/)[1])"

        def reading():
            point_at(tab, 0.5, 0.1)
            tab.wait_for("document.getElementById('pointer').textContent.startsWith('Pointer')", WAIT)
            return tab.evaluate(distance)

        fitted = reading()
        tab.click("zoom-in")  # about the middle of the picture, by 1.25
        self.assertAlmostEqual(reading(), fitted / 1.25, delta=fitted * 0.01)
        tab.evaluate("""(() => {
            const c = document.getElementById('top-down'), box = c.getBoundingClientRect();
            const at = (x, y) => ({bubbles: true, pointerId: 1, clientX: box.left + x, clientY: box.top + y});
            c.dispatchEvent(new PointerEvent('pointerdown', at(100, 100)));
            c.dispatchEvent(new PointerEvent('pointermove', at(100, 150)));
            c.dispatchEvent(new PointerEvent('pointerup', at(100, 150)));
        })()""")
        self.assertGreater(reading(), fitted / 1.25)  # the sensor moved 50 px down, away from the pointer
        tab.click("reset-view")
        self.assertAlmostEqual(reading(), fitted, delta=fitted * 0.01)

    def test_a_hidden_tab_takes_no_scans_until_shown(self):
        program = self.start_view()
        behind = self.live_tab(program)
        front = self.browser.open(program.url, new_window=False)
        behind.wait_for("document.hidden", WAIT)
        front.wait_for("window.viewStats.scansDrawn > 0", WAIT)
        time.sleep(0.3)  # the scan on its way when it was hidden
        received = behind.evaluate("window.viewStats.scansReceived")
        rising(front, "scans-drawn")
        rising(front, "scans-drawn")
        self.assertEqual(behind.evaluate("window.viewStats.scansReceived"), received)
        front.close()
        behind.wait_for("!document.hidden", WAIT)
        behind.wait_for("window.viewStats.scansReceived > %d + 1" % received, WAIT)
        rising(behind, "scans-drawn")

    def test_pages_of_other_sites_get_no_scans(self):
        program = self.start_view()
        host = program.url.split("/")[2]
        self.assertIn(" 101 ", websocket_handshake(program.url, "http://" + host))
        self.assertIn(" 101 ", websocket_handshake(program.url, None))
        self.assertNotIn(" 101 ", websocket_handshake(program.url, "http://attacker.example"))
        self.assertNotIn(" 101 ", websocket_handshake(program.url, "http://" + host + ".attacker.example"))

    def test_a_lost_line_is_shown_and_ends_the_program(self):
        sensor = SimulatedSensor()
        self.addCleanup(sensor.stop)
        program = self.start_view([sensor.path], status=1)
        tab = self.live_tab(program)
        sensor.stop(signal.SIGKILL)  # the line goes with the process that holds it
        self.assertEqual(program.wait(WAIT), 1, program.stderr())
        tab.wait_for("document.body.dataset.state === 'ended'", WAIT)
        self.assertIn("line is lost", tab.text("message"))
        self.assertIn("line is lost", program.stderr())

    def test_stopping_the_program_turns_the_laser_off(self):
        sensor = SimulatedSensor()
        self.addCleanup(sensor.stop)
        program = self.start_view([sensor.path])
        tab = self.live_tab(program)
        rising(tab, "scans-drawn")
        self.assertEqual(program.stop(signal.SIGINT), 0, program.stderr())
        tab.wait_for("document.body.dataset.state === 'ended'", WAIT)
        self.assertIn("stopped", tab.text("message"))
        report = sensor.status_report()
        self.assertIn("LASR:OFF", report)
        self.assertIn("MESM:Idle", report)


if __name__ == "__main__":
    unittest.main()

"""Latency of the browser view: `rangefinder view` against its built-in
simulated sensor, the page in headless Chromium on loopback. The page stamps
each scan it draws with the time the drawing ended, less the time the
scan's block arrived at the program; this prints those latencies' 99th
percentile and median in milliseconds, and their count, one a line."""

import argparse
import math
import os
import sys
import time

sys.dont_write_bytecode = True  # nothing left behind in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "view"))
from browser import Browser  # noqa: E402
from viewer import ViewProgram  # noqa: E402


def percentile(sorted_values, share):
    """Nearest-rank percentile of sorted values."""
    rank = max(1, math.ceil(share * len(sorted_values)))
    return sorted_values[rank - 1]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--seconds", type=float, default=10)
    parser.add_argument("--warm-up", type=float, default=2)
    args = parser.parse_args()
    with ViewProgram(args.tool) as program, Browser() as browser:
        tab = browser.open(program.url)
        tab.wait_for("document.body.dataset.state === 'live' && window.viewStats.scansDrawn > 0", 30)
        time.sleep(args.warm_up)
        tab.evaluate("window.viewStats.latencies.length = 0")
        time.sleep(args.seconds)
        latencies = sorted(tab.evaluate("window.viewStats.latencies"))
    if not latencies:
        print("no scan was drawn", file=sys.stderr)
        return 1
    print("p99_ms %.3f" % percentile(latencies, 0.99))
    print("median_ms %.3f" % percentile(latencies, 0.5))
    print("count %d" % len(latencies), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""Takes one scan and saves it as a top-down picture: the sensor in the
middle looking up, range rings every metre, each valid value a dot.

    plot_scan.py [DEVICE] [--output scan.png]

Without a DEVICE it scans the built-in simulated sensor.
"""

import argparse

import matplotlib

matplotlib.use("Agg")  # a file, no window
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402

import rangefinder  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("device", nargs="?", help="the sensor's device, e.g. /dev/ttyACM0")
    parser.add_argument("--output", default="scan.png", help="the picture to write (default scan.png)")
    args = parser.parse_args()

    with rangefinder.Sensor(args.device) as sensor:
        scan = sensor.scan()

    # Ahead is up and left is left: the picture's axes are -y and x.
    valid = scan.valid
    figure, axes = plt.subplots(figsize=(7, 7))
    axes.scatter(-scan.y[valid] / 1000, scan.x[valid] / 1000, s=3, color="tab:blue")
    reach = max(1.0, np.ceil(scan.ranges[valid].max() / 1000)) if valid.any() else 1.0
    for metre in np.arange(1, reach + 1):
        axes.add_patch(plt.Circle((0, 0), metre, fill=False, color="0.85", linewidth=0.8))
    axes.plot([0], [0], marker="^", color="tab:red", markersize=9)
    axes.set_xlim(-reach, reach)
    axes.set_ylim(-reach, reach)
    axes.set_aspect("equal")
    axes.set_xlabel("left / right (m)")
    axes.set_ylabel("behind / ahead (m)")
    axes.set_title(f"{sensor.device}: {valid.sum()} of {len(scan)} values, SCIP{scan.protocol}")
    figure.savefig(args.output, dpi=100)
    print(f"{args.output}: {valid.sum()} points")


if __name__ == "__main__":
    main()

"""examples/plot_scan.py as a user runs it."""

import pathlib
import subprocess
import sys

import matplotlib.image

EXAMPLE = pathlib.Path(__file__).resolve().parents[2] / "examples" / "plot_scan.py"


def test_the_picture_shows_the_room(tmp_path):
    picture = tmp_path / "room.png"
    done = subprocess.run([sys.executable, str(EXAMPLE), "--output", str(picture)], capture_output=True,
                          text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    assert done.stdout == f"{picture}: 682 points\n"
    pixels = matplotlib.image.imread(picture)
    assert pixels.shape[:2] == (700, 700)
    # Dots in the scatter's colour (tab:blue, 0x1f77b4) are on it.
    blue = (abs(pixels[..., 0] - 0x1f / 255) < 0.05) & (abs(pixels[..., 2] - 0xb4 / 255) < 0.05)
    assert blue.sum() > 500

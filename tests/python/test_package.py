"""The package as a newcomer meets it: its version, the README's first
example run as printed, and what an interpreter without numpy is told."""

import os
import pathlib
import re
import subprocess
import sys

import rangefinder

SOURCE = pathlib.Path(__file__).resolve().parents[2]
PACKAGE_PARENT = pathlib.Path(rangefinder.__file__).resolve().parents[1]


def test_the_version_is_the_projects():
    project = re.search(r"project\(rangefinder VERSION (\d+\.\d+\.\d+)", (SOURCE / "CMakeLists.txt").read_text())
    assert project is not None
    assert rangefinder.__version__ == project.group(1)


def readme_python_example():
    """The first shell block of the README's Python section: its commands
    and the output it shows (its comment lines)."""
    section = (SOURCE / "README.md").read_text().split("\n## Python\n", 1)[1]
    block = section.split("```sh\n", 1)[1].split("\n```", 1)[0]
    lines = block.splitlines()
    commands = [line for line in lines if line and not line.startswith("#")]
    shown = [line[2:] for line in lines if line.startswith("# ")]
    return commands, shown


def test_the_readmes_first_example_works_as_printed_whatever_python3_comes_first(tmp_path):
    commands, shown = readme_python_example()
    assert commands[0] == "make", commands
    # A python3 first on the PATH that is not Debian's, as a pyenv shim is.
    shim = tmp_path / "python3"
    shim.write_text("#!/bin/sh\necho 'not the interpreter the module is built for' >&2\nexit 1\n")
    shim.chmod(0o755)
    # The build folder of this run stands in for the source tree's build/.
    script = "\n".join(commands[1:]).replace('"$PWD/build/python"', f'"{PACKAGE_PARENT}"')
    env = dict(os.environ, PATH=f"{tmp_path}:{os.environ['PATH']}")
    env.pop("PYTHONPATH", None)
    done = subprocess.run(["bash", "-e", "-c", script], capture_output=True, text=True, env=env, timeout=120,
                          cwd=SOURCE)
    assert done.returncode == 0, done.stderr
    assert done.stdout.splitlines() == shown


def test_an_interpreter_without_numpy_is_told_the_fix():
    # -S leaves out the site folders, where Debian's numpy lives.
    done = subprocess.run([sys.executable, "-S", "-c", "import rangefinder"], capture_output=True, text=True,
                          env=dict(os.environ, PYTHONPATH=str(PACKAGE_PARENT)), timeout=60)
    assert done.returncode != 0
    last = done.stderr.strip().splitlines()[-1]
    assert last.startswith("ImportError: rangefinder needs numpy"), done.stderr
    assert "apt-get install python3-numpy" in last

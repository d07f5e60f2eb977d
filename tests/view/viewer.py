"""`rangefinder view` run as a user runs it, for the browser tests and the
latency benchmark: started on a free port, its address read from its
standard output, stopped with a signal. Every wait is bounded."""

import os
import select
import signal
import subprocess
import tempfile
import time


def tool_environment():
    """The environment for the program: no HOME and no XDG_CACHE_HOME, so
    that it neither remembers how a device connected in an earlier run nor
    leaves that behind for a later one."""
    env = dict(os.environ)
    env.pop("HOME", None)
    env.pop("XDG_CACHE_HOME", None)
    return env


class ViewProgram:
    def __init__(self, tool, args=()):
        self.err = tempfile.TemporaryFile()
        self.process = subprocess.Popen(
            [tool, "view", "--port", "0"] + list(args), stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE, stderr=self.err, env=tool_environment())
        ready, _, _ = select.select([self.process.stdout], [], [], 30)
        line = self.process.stdout.readline().decode().strip() if ready else ""
        if not line.startswith("http://"):
            self.stop()
            raise RuntimeError("rangefinder view printed no address: %r; %s" % (line, self.stderr()))
        self.url = line

    def stderr(self):
        self.err.seek(0)
        return self.err.read().decode(errors="replace")

    def wait(self, timeout):
        """The exit status, or None if it still runs after timeout seconds."""
        try:
            return self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            return None

    def stop(self, sig=signal.SIGINT, timeout=30):
        """Sends the signal and returns the exit status; kills it past the timeout."""
        if self.process.poll() is None:
            self.process.send_signal(sig)
        status = self.wait(timeout)
        if status is None:
            self.process.kill()
            self.process.wait(timeout=5)
        return status

    def close_pipes(self):
        self.process.stdout.close()
        self.err.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()
        self.close_pipes()

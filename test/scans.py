"""The block scans the built program runs on this processor, for the tests
that run it once with each (WINDOWCOUNT_SCAN)."""

import os
import subprocess

MARKER = b"this processor runs:"


def environment(scan):
    """The environment for a run with `scan` forced, or with the program's own
    choice if `scan` is None."""
    env = {k: v for k, v in os.environ.items() if k != "WINDOWCOUNT_SCAN"}
    if scan is not None:
        env["WINDOWCOUNT_SCAN"] = scan
    return env


def supported(command):
    """Asks the program for a scan no processor runs: its error names those
    this one does, best first."""
    result = subprocess.run(command, input=b"", capture_output=True,
                            env=environment("?"), timeout=120)
    line = result.stderr.splitlines()[0] if result.stderr else b""
    if result.returncode != 1 or MARKER not in line:
        raise SystemExit("cannot learn the scans from %r" % result.stderr)
    return line.split(MARKER, 1)[1].decode().split()

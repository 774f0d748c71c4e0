#!/usr/bin/env python3
"""variants.run() makes a run again only where the emulator names its own
failure; whatever the program does, a fault after the right answer included,
is returned (or raised) the first time."""

import os
import signal
import subprocess
import sys
import tempfile
import textwrap
import unittest

import variants

# A stand-in for the program under an emulator: call k (counted in a file)
# does the k-th of its arguments' steps, round and round.
STAND_IN = textwrap.dedent("""\
    import os, signal, sys, time
    counter, steps = sys.argv[1], sys.argv[2:]
    with open(counter, "a+") as file:
        file.seek(0)
        call = len(file.read())
        file.write(".")
    step = steps[call % len(steps)]
    if step == "hang":
        time.sleep(600)
    if step == "wine":
        sys.stderr.write("wine client error:0: recvmsg: Connection reset by peer\\n")
        sys.exit(1)
    if step == "silent":
        sys.exit(1)
    sys.stdout.write("5")
    sys.stdout.flush()
    if step == "fault":
        os.kill(os.getpid(), signal.SIGSEGV)
    """)

# name, the stand-in's steps, under an emulator ("wine": run as a command
# named wine), the outcome returned
# (standard output, exit status) or the exception raised, calls made
ROWS = [
    ("fault after the right answer", ["fault", "ok"], True,
     (b"5", -signal.SIGSEGV), 1),
    ("silent failure", ["silent", "ok"], True, (b"", 1), 1),
    ("time-out", ["hang", "ok"], True, subprocess.TimeoutExpired, 1),
    ("wine's client error", ["wine", "ok"], True, (b"5", 0), 2),
    ("wine's client error, not emulated", ["wine", "ok"], False, (b"", 1), 1),
    ("wine's client error every time", ["wine"], True, (b"", 1), 3),
    ("silent failure, under wine", ["silent", "ok"], "wine", (b"5", 0), 2),
    ("silent failure, not under wine", ["silent", "ok"], True, (b"", 1), 1),
]


class RunTest(unittest.TestCase):
    def test_retries_only_the_emulators_own_failures(self):
        for name, steps, emulated, want, want_calls in ROWS:
            with self.subTest(name), tempfile.TemporaryDirectory() as scratch:
                stand_in = os.path.join(scratch, "stand_in.py")
                with open(stand_in, "w") as file:
                    file.write(STAND_IN)
                counter = os.path.join(scratch, "calls")
                python = sys.executable
                if emulated == "wine":
                    # The stand-in as wine: a command of that name.
                    python = os.path.join(scratch, "wine")
                    os.symlink(sys.executable, python)
                command = [python, stand_in, counter] + steps
                if isinstance(want, type):
                    with self.assertRaises(want):
                        variants.run(command, emulated, timeout=10,
                                     capture_output=True)
                else:
                    result = variants.run(command, emulated, timeout=30,
                                          capture_output=True)
                    self.assertEqual((result.stdout, result.returncode), want)
                with open(counter) as file:
                    self.assertEqual(len(file.read()), want_calls)


if __name__ == "__main__":
    unittest.main()

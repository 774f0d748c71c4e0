"""The ways the built program can be made to run, for the tests that run it
once with each: every block scan (WINDOWCOUNT_SCAN) and count kernel
(WINDOWCOUNT_COUNT) this processor runs, and every number of threads
(WINDOWCOUNT_STAGES)."""

import os
import subprocess

MARKER = b"this processor runs:"
VARIABLES = ("WINDOWCOUNT_SCAN", "WINDOWCOUNT_COUNT", "WINDOWCOUNT_STAGES",
             "WINDOWCOUNT_THREADS", "WINDOWCOUNT_BLOCK_SIZE",
             "WINDOWCOUNT_PROGRESS_DELAY")


def environment(variable=None, value=None, **more):
    """The environment for a run with `variable` set to `value` (and each of
    `more` to its value), and the program's own choice for the rest."""
    env = {k: v for k, v in os.environ.items() if k not in VARIABLES}
    if variable is not None:
        env[variable] = value
    env.update(more)
    return env


def run(command, emulated, prepare=None, **kwargs):
    """subprocess.run with a timeout. Under an emulator a run that times out,
    that fails with wine's own "wine client error" (its server went away as
    the run started), that fails with nothing at all on either stream (the
    program always says why it fails), or that is killed by a signal (wine
    has now and then faulted as a process with threads ended, after the
    right output) is made again, up to three
    times in all: wine itself now and then fails so when many processes start
    at once, and a fault of the program fails every time. `prepare`, if given,
    is called before each run."""
    attempts = 3
    for attempt in range(1, attempts + 1):
        if prepare is not None:
            prepare()
        try:
            result = subprocess.run(command, timeout=60, **kwargs)
        except subprocess.TimeoutExpired:
            if not emulated or attempt == attempts:
                raise
            print("note: %r timed out under the emulator; running it again"
                  % command)
            continue
        stdout = result.stdout if isinstance(result.stdout, bytes) else None
        stderr = result.stderr if isinstance(result.stderr, bytes) else b""
        emulator_fault = (
            b"wine client error" in stderr
            or (result.returncode != 0 and stdout == b"" and stderr == b"")
            or result.returncode < 0)
        if emulated and attempt < attempts and emulator_fault:
            print("note: %r: status %d, %r; running it again"
                  % (command, result.returncode, stderr))
            continue
        return result


def supported(command, variable):
    """Asks the program for a name no processor runs: its error names those
    this one does, best first."""
    result = subprocess.run(command, input=b"", capture_output=True,
                            env=environment(variable, "?"), timeout=120)
    line = result.stderr.splitlines()[0] if result.stderr else b""
    if result.returncode != 1 or MARKER not in line:
        raise SystemExit("cannot learn %s from %r" % (variable, result.stderr))
    return line.split(MARKER, 1)[1].decode().split()


def variants(command):
    """(label, environment) pairs: the program's own choice, then each scan
    and each count kernel other than the best one forced, then 2, 3 and 8
    threads (the program's own choice for small inputs is 1), and 4 threads
    with a file cut into blocks of 7 bytes. WINDOWCOUNT_TEST_VARIANTS (a
    comma-separated list of scan, count and threads; all by default) keeps
    only some, for slow emulators."""
    families = os.environ.get("WINDOWCOUNT_TEST_VARIANTS",
                              "scan,count,threads").split(",")
    runs = [("default", environment())]
    for variable, kind in (("WINDOWCOUNT_SCAN", "scan"),
                           ("WINDOWCOUNT_COUNT", "count")):
        if kind not in families:
            continue
        for name in supported(command, variable)[1:]:
            runs.append(("%s %s" % (kind, name), environment(variable, name)))
    if "threads" in families:
        for threads in ("2", "3", "8"):
            runs.append(("threads " + threads,
                         environment("WINDOWCOUNT_THREADS", threads)))
        runs.append(("threads 4, blocks of 7 bytes",
                     environment("WINDOWCOUNT_THREADS", "4",
                                 WINDOWCOUNT_BLOCK_SIZE="7")))
    return runs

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


# What an emulator writes on standard error when it failed itself, before or
# around the program, and not the program: wine's client losing its server as
# the run starts. A run that fails with one of these under an emulator is
# made again.
EMULATOR_FAULTS = (b"wine client error",)


def wine_start_failed(command, result):
    """Whether wine itself failed to start the program: the tests run wine
    with WINEDEBUG=-all, which silences wine's own errors, so its failure to
    start a process shows as status 1 with nothing on either stream. The
    program never ends with status 1 without its one line on standard error
    (the end-to-end rows check every such exit), so that outcome is wine's."""
    return (os.path.basename(command[0]).startswith("wine")
            and result.returncode == 1 and not result.stdout
            and not result.stderr)


def run(command, emulated, prepare=None, timeout=60, **kwargs):
    """subprocess.run with a timeout. Under an emulator a run that fails with
    one of EMULATOR_FAULTS on standard error, or that wine failed to start
    (wine_start_failed), is made again, up to three times in all. Anything else is the program's own outcome and is returned (or,
    for a time-out, raised) the first time: a signal, a silent failure or a
    time-out may come from a race in the program, and a retry would hide it.
    `prepare`, if given, is called before each run."""
    attempts = 3
    for attempt in range(1, attempts + 1):
        if prepare is not None:
            prepare()
        result = subprocess.run(command, timeout=timeout, **kwargs)
        stderr = result.stderr if isinstance(result.stderr, bytes) else b""
        if (emulated and attempt < attempts and result.returncode != 0
                and (any(fault in stderr for fault in EMULATOR_FAULTS)
                     or wine_start_failed(command, result))):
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

#!/usr/bin/env python3
"""Times windowcount's own choice of threads against each thread count
forced, for each kernel level this processor runs, and prints one table for
each set of CPUs: a row for each input and level, with the own choice's
median (90th percentile) and each forced count's median, the best forced
count, the own choice's median over the best one's, and the median over the
turns of its time over the best one's in the same turn.

Usage: choice.py [--build DIR] [--runs N] [--n LIST] [--inputs LIST]
                 [--cpus LIST]... [--threads LIST] [--kernels[=LIST]]
                 [--pipe] [--cache DIR]
  --build   the bench build folder, as for run.py (default: build/bench)
  --runs    turns (default 31; 5 on inputs of more than a million values)
  --n       value counts (default 1000010; 100000000 reads the inputs of
            run.py --large from its cache)
  --inputs  full, small, window, ones (default full,small,window)
  --cpus    as for run.py: one table a set (default: all CPUs and 0,1)
  --threads the forced counts (default 1,2,4,8)
  --kernels the levels, as for run.py (default: the processor's own kernels
            and every level it runs, forced)
  --pipe    the inputs through a pipe that a process fills as `cat` would
  --cache   where the large inputs are, as for run.py

The programs take turns as in run.py, through the same measure tool. Run it
on a quiet machine: the own choice weighs the machine's speed as the run
measures it.
"""

import argparse
import os
import statistics
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import run  # noqa: E402  (bench/run.py: inputs, levels, the measure tool)


def main():
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument("-h", "--help", action="store_true")
    parser.add_argument("--build", default=os.path.join(run.ROOT, "build",
                                                        "bench"))
    parser.add_argument("--runs", type=int)
    parser.add_argument("--n", type=run.int_list, default=[run.FULL_N])
    parser.add_argument("--inputs", default="full,small,window")
    parser.add_argument("--cpus", type=run.cpu_list, action="append")
    parser.add_argument("--threads", type=run.int_list, default=[1, 2, 4, 8])
    parser.add_argument("--kernels", nargs="?", const="", default="")
    parser.add_argument("--pipe", action="store_true")
    parser.add_argument("--cache")
    args = parser.parse_args()
    if args.help:
        print(__doc__)
        return
    windowcount = os.path.join(args.build, "windowcount")
    tool = os.path.join(args.build, "bench", "measure")
    scans = run.supported(windowcount, run.SCAN)
    counts = run.supported(windowcount, run.COUNT)
    levels = [None] + run.chosen_levels(
        [k for k in args.kernels.split(",") if k], scans, counts)
    usable = sorted(os.sched_getaffinity(0))
    cpu_sets = args.cpus or [usable, usable[:2]]
    kinds = args.inputs.split(",")
    print("%s; %s" % (run.machine(), "through a pipe" if args.pipe else
                      "from the file"))
    worst = 0.0
    for cpus in cpu_sets:
        print("\nCPUs %s:\n" % run.describe(cpus, usable))
        forced = ["-T %d" % k for k in args.threads]
        print("| input | scan/count | own ms (p90) | %s | best | own / best "
              "| paired |" % " | ".join(forced))
        print("|---|---|---:|%s---|---:|---:|" % ("---:|" * len(forced)))
        for n in args.n:
            folder = (run.cache_folder(args) if n > run.FULL_N else
                      os.path.join(args.build, "bench"))
            paths = run.input_files(folder, [(kind, n) for kind in kinds])
            runs = args.runs or (31 if n <= run.FULL_N else 5)
            for kind, path in zip(kinds, paths):
                for level in levels:
                    env = ("" if level is None else "%s=%s %s=%s " % (
                        run.SCAN, level[0], run.COUNT, level[1]))
                    line = run.command((windowcount, True), n)
                    lines = [env + line] + [
                        "%sWINDOWCOUNT_THREADS=%d %s" % (env, k, line)
                        for k in args.threads]
                    results = run.measure(tool, runs, path, lines, cpus,
                                          args.pipe)
                    times = [t for t, _ in results]
                    medians = [statistics.median(t) * 1e3 for t in times]
                    best = min(range(1, len(lines)), key=lambda k: medians[k])
                    ratio = medians[0] / medians[best]
                    worst = max(worst, ratio)
                    print("| %s, n = %d | %s | %.2f (%.2f) | %s | -T %d | "
                          "%.2f | %s |" % (
                              kind, n, "default" if level is None else
                              "%s/%s" % level, medians[0],
                              run.percentile(times[0], 90) * 1e3,
                              " | ".join("%.2f" % m for m in medians[1:]),
                              args.threads[best - 1], ratio,
                              run.paired(times[0], times[best])))
                    sys.stdout.flush()
    print("\nThe own choice's median over the best forced one's, at most: "
          "%.2f" % worst)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Times windowcount side by side with the floor (a program that only reads
its input) and the two plain baselines (scanf, iostream), on the two seeded
inputs, and prints one table: medians, ratios and peak resident memory.

Usage: run.py [--bin DIR] [--runs N] [--work DIR]
  --bin   the folder with windowcount, floor, scanf_baseline,
          iostream_baseline and measure (default: build/bench/bench)
  --runs  timed runs of each program on each input (default 31)
  --work  where the inputs are written (default: the --bin folder)

The programs take turns run by run, so that drift on the machine touches all
of them alike. The measure tool (bench/measure.cpp) starts each run with its
standard input on the input file and takes the wall time from fork to exit and
the peak resident memory.
"""

import argparse
import os
import platform
import statistics
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
PROGRAMS = ["floor", "windowcount", "scanf_baseline", "iostream_baseline"]
INPUTS = {
    "full": "full-range values, one space apart",
    "small": "values 0 to 1000, one per line",
}


def answer(path, input_path):
    with open(input_path, "rb") as stdin:
        return subprocess.run([path], stdin=stdin, capture_output=True,
                              check=True).stdout


def measure(bin_dir, runs, input_path, paths):
    """Returns {path: ([seconds...], peak RSS KiB)} from the measure tool."""
    lines = subprocess.run([os.path.join(bin_dir, "measure"), str(runs),
                            input_path] + paths, capture_output=True,
                           text=True, check=True).stdout.splitlines()
    results = {p: ([], 0) for p in paths}
    for line in lines:
        path, seconds, peak = line.rsplit(" ", 2)
        times, most = results[path]
        times.append(float(seconds))
        results[path] = (times, max(most, int(peak)))
    return results


def machine():
    model = platform.processor() or platform.machine()
    try:
        with open("/proc/cpuinfo") as cpuinfo:
            for line in cpuinfo:
                if line.startswith("model name"):
                    model = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    return "%s, %d cores, %s %s" % (model, os.cpu_count() or 0,
                                    platform.system(), platform.release())


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--bin", default="build/bench/bench")
    parser.add_argument("--runs", type=int, default=31)
    parser.add_argument("--work")
    args = parser.parse_args()
    work = args.work or args.bin

    print("machine: %s" % machine())
    print("runs: %d of each program on each input, taking turns; "
          "medians in milliseconds\n" % args.runs)
    print("| input | program | median ms | x floor | windowcount faster by "
          "| peak RSS MiB |")
    print("|---|---|---:|---:|---:|---:|")
    for kind in INPUTS:
        input_path = os.path.join(work, kind + ".txt")
        if not os.path.exists(input_path):
            with open(input_path, "w") as out:
                subprocess.run([sys.executable, os.path.join(HERE, "generate.py"),
                                kind], stdout=out, check=True)
        paths = {p: os.path.join(args.bin, p) for p in PROGRAMS}
        answers = {p: answer(paths[p], input_path) for p in PROGRAMS[1:]}
        if len(set(answers.values())) != 1:
            sys.exit("the programs disagree on %s: %r" % (kind, answers))
        measure(args.bin, 2, input_path, list(paths.values()))  # warm-up
        results = measure(args.bin, args.runs, input_path, list(paths.values()))
        median = {p: statistics.median(results[paths[p]][0]) * 1000
                  for p in PROGRAMS}
        rss = {p: results[paths[p]][1] for p in PROGRAMS}
        size = os.path.getsize(input_path) / 1e6
        for p in PROGRAMS:
            faster = ("" if p in ("floor", "windowcount")
                      else "%.1fx" % (median[p] / median["windowcount"]))
            print("| %s (%.1f MB) | %s | %.2f | %.2f | %s | %.1f |" % (
                kind, size, p, median[p], median[p] / median["floor"], faster,
                rss[p] / 1024))
    print("\ninputs: full = %s; small = %s; n = 1,000,010, seed 1"
          % (INPUTS["full"], INPUTS["small"]))


if __name__ == "__main__":
    main()

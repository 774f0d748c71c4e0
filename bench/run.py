#!/usr/bin/env python3
"""Times windowcount side by side with the floors (programs that only start,
or only read their input) and the plain baselines (fread, scanf, iostream) on
seeded inputs, and prints a table of medians, ratios and peak resident memory
for each set of CPUs; writes the first table as an SVG bar chart. With --large,
times windowcount against the floor on one input of 10^8 values instead.

Usage: run.py [--build DIR] [--runs N] [--n LIST] [--inputs LIST]
              [--cpus LIST] [--extra NAME=PATH]... [--threads] [--work DIR]
              [--svg PATH] [--large] [--pipe]
  --build   the bench build folder: windowcount in it, the floors, baselines
            and measure tool in its bench/ (default: build/bench)
  --runs    timed runs of each program on each input (default 31)
  --n       value counts to time, e.g. 1,1000,100000 (default 1000010)
  --inputs  which inputs (default full,small,window)
  --cpus    run the programs on these CPUs only, e.g. 0,1 or 0-3; without it
            one table on all CPUs and one on CPUs 0,1 (or the first two this
            process may use)
  --extra   another program as a row, e.g. old=/path/to/windowcount; repeat
            for more
  --threads windowcount again with 1, 2, 4 and as many threads as the CPUs
            this process may use forced (WINDOWCOUNT_THREADS), as rows of
            the same tables beside its own choice (one thread on a pipe and
            below 200,000 values; on a larger file, one for 2 MiB of text,
            at most the CPUs of the set it runs on)
  --work    where the inputs are written (default: the build's bench/)
  --svg     where the chart goes (default: results.svg in the --work folder)
  --large   instead of the tables above: the floor and windowcount
            (--max-values=100000000) on 100,000,000 values 0 to 1000 with
            m = 250,000 (the window input, about 390 MB, written to the
            --work folder on first use), in GB/s and x floor; --runs, --cpus
            and --threads apply, the other options do not, and no chart is
            written
  --pipe    every program reads its input from a pipe that another process
            fills as `cat` would, 128 KiB a write, instead of from the file;
            that process's time counts too

The programs take turns run by run, so that drift on the machine touches all
of them alike. The measure tool (bench/measure.cpp) starts each run with its
standard input on the input file and takes the wall time from fork to exit and
the peak resident memory; the CPU set is set on it before it starts, so the
programs and all their threads inherit it.
"""

import argparse
import math
import os
import platform
import statistics
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
FULL_N = 1_000_010
LARGE_N = 100_000_000
# Floors print nothing; every other program must print the same answer.
FLOORS = ["null", "floor", "floor_small_pages"]
# Thread counts forced with --threads (WINDOWCOUNT_THREADS).
THREADS = (1, 2, 4)
THREADS_NOTE = ("windowcount: its own choice of threads (one on a pipe and "
                "below 200,000 values; above, on a file, one for each 2 MiB of "
                "text, at most the CPUs of the set); N thread(s): "
                "WINDOWCOUNT_THREADS=N forced")
BASELINES = ["fread_baseline", "scanf_baseline", "iostream_baseline"]
INPUTS = {
    "full": "values in [-2^31, 2^31 - 1], one space apart, m = 10^9",
    "small": "values 0 to 1000, one per line, m = 10^9 (the window never "
             "shrinks)",
    "window": "values 0 to 1000, one per line, m = 250,000 (the window holds "
              "about 500 values and drops 0, 1 or 2 of them at 93% of the steps)",
}


def cpu_list(text):
    """Parses "0,1" or "0-3,6" into a sorted list of CPU numbers."""
    cpus = set()
    for part in text.split(","):
        low, _, high = part.partition("-")
        cpus.update(range(int(low), int(high or low) + 1))
    return sorted(cpus)


def int_list(text):
    return [int(part) for part in text.split(",")]


def extra(text):
    name, sep, path = text.partition("=")
    if not sep or not name or not path:
        raise argparse.ArgumentTypeError("expected NAME=PATH, got %r" % text)
    return name, os.path.abspath(path)


def forced_threads(windowcount):
    """The rows of --threads: windowcount with each count of THREADS forced,
    and with one thread for each CPU this process may use, as the measure
    tool takes them."""
    counts = sorted(set(THREADS) | {len(os.sched_getaffinity(0))})
    return {"%d thread%s" % (k, "" if k == 1 else "s"):
            "WINDOWCOUNT_THREADS=%d %s" % (k, windowcount) for k in counts}


def input_file(work, kind, n):
    """Returns the path of the seeded input, writing it on first use."""
    name = kind if n == FULL_N else "%s-%d" % (kind, n)
    path = os.path.join(work, name + ".txt")
    if not os.path.exists(path):
        with open(path + ".tmp", "w") as out:
            subprocess.run([sys.executable, os.path.join(HERE, "generate.py"),
                            kind, str(n)], stdout=out, check=True)
        os.replace(path + ".tmp", path)
    return path


def answer(program, input_path):
    """What `program` prints on the input: a path, or as the measure tool
    takes it, "[VAR=VALUE]... PATH [ARG]..." one space apart."""
    env = dict(os.environ)
    words = program.split(" ")
    while "=" in words[0] and "/" not in words[0].split("=", 1)[0]:
        name, _, value = words.pop(0).partition("=")
        env[name] = value
    with open(input_path, "rb") as stdin:
        return subprocess.run(words, stdin=stdin, capture_output=True,
                              env=env, check=True).stdout


def measure(tool, runs, input_path, paths, cpus, piped=False):
    """Returns ([seconds...], peak RSS KiB) for each of `paths`, in order."""
    lines = subprocess.run(
        [tool] + (["--pipe"] if piped else []) + [str(runs), input_path] +
        paths, capture_output=True, text=True,
        check=True,
        preexec_fn=lambda: os.sched_setaffinity(0, cpus)).stdout.splitlines()
    results = [([], 0) for _ in paths]
    for k, line in enumerate(lines):
        _, seconds, peak = line.rsplit(" ", 2)
        times, most = results[k % len(paths)]
        times.append(float(seconds))
        results[k % len(paths)] = (times, max(most, int(peak)))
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


def describe(cpus, every):
    text = ",".join(map(str, cpus))
    return "all (%s)" % text if cpus == every else text


def size_text(size):
    if size >= 1e6:
        return "%.1f MB" % (size / 1e6)
    if size >= 1e3:
        return "%.1f kB" % (size / 1e3)
    return "%d B" % size


def group_label(kind, n, size):
    if n == FULL_N:
        return "%s (%s)" % (kind, size_text(size))
    return "%s, n = %s (%s)" % (kind, format(n, ","), size_text(size))


def table(args, programs, groups, cpus):
    """Times every program on every input and prints one table. Returns
    [(group label, {program: median ms})]."""
    tool = os.path.join(args.build, "bench", "measure")
    paths = list(programs.values())
    print("| input | program | median ms | x floor | windowcount faster by "
          "| peak RSS MiB |")
    print("|---|---|---:|---:|---:|---:|")
    chart = []
    for kind, n, input_path in groups:
        measure(tool, 2, input_path, paths, cpus, args.pipe)  # warm-up
        results = measure(tool, args.runs, input_path, paths, cpus, args.pipe)
        median = {p: statistics.median(times) * 1000
                  for p, (times, _) in zip(programs, results)}
        label = group_label(kind, n, os.path.getsize(input_path))
        for p, (_, peak) in zip(programs, results):
            ratio = median[p] / median["windowcount"]
            faster = ("" if p in FLOORS or p == "windowcount" else
                      "%.2fx" % ratio if ratio < 2 else "%.1fx" % ratio)
            print("| %s | %s | %.2f | %.2f | %s | %.1f |" % (
                label, p, median[p], median[p] / median["floor"], faster,
                peak / 1024))
        chart.append((label, median))
    return chart


def large_table(args, programs, input_path, cpus):
    """Times the programs on the large input and prints one table, with the
    rate each reads its input at."""
    tool = os.path.join(args.build, "bench", "measure")
    paths = list(programs.values())
    size = os.path.getsize(input_path)
    print("| input | program | median ms | GB/s | x floor "
          "| windowcount faster by | peak RSS MiB |")
    print("|---|---|---:|---:|---:|---:|---:|")
    measure(tool, 1, input_path, paths, cpus, args.pipe)  # warm-up
    results = measure(tool, args.runs, input_path, paths, cpus, args.pipe)
    median = {p: statistics.median(times) * 1000
              for p, (times, _) in zip(programs, results)}
    label = "window, n = %s (%s)" % (format(LARGE_N, ","), size_text(size))
    for p, (_, peak) in zip(programs, results):
        ratio = median[p] / median["windowcount"]
        faster = "" if p in ("floor", "windowcount") else "%.2fx" % ratio
        print("| %s | %s | %.1f | %.2f | %.2f | %s | %.1f |" % (
            label, p, median[p], size / median[p] / 1e6,
            median[p] / median["floor"], faster, peak / 1024))


def large(args, every, cpu_sets):
    """The --large run: the floor and windowcount on 10^8 values."""
    work = args.work or os.path.join(args.build, "bench")
    windowcount = "%s --max-values=%d" % (
        os.path.join(args.build, "windowcount"), LARGE_N)
    programs = {"floor": os.path.join(args.build, "bench", "floor"),
                "windowcount": windowcount}
    if args.threads:
        programs.update(forced_threads(windowcount))
    input_path = input_file(work, "window", LARGE_N)
    answers = {p: answer(path, input_path)
               for p, path in programs.items() if p != "floor"}
    if len(set(answers.values())) != 1:
        sys.exit("run.py: the thread counts disagree on %d values: %r"
                 % (LARGE_N, answers))
    print("machine: %s; load average %.1f at the start"
          % (machine(), os.getloadavg()[0]))
    print("runs: %d of each program, taking turns; medians; GB/s is the "
          "input's size over the median; x floor against `floor`, which only "
          "reads its input into a huge page; windowcount's answer: %s"
          % (args.runs, next(iter(answers.values())).decode()))
    if args.threads:
        print(THREADS_NOTE)
    for cpus in cpu_sets:
        print("\n### CPUs: %s\n" % describe(cpus, every))
        large_table(args, programs, input_path, cpus)
    print("\ninput (bench/generate.py window %d, seed 1): %s"
          % (LARGE_N, INPUTS["window"]))


# Bar colours: greys for the floors, blue for windowcount, greens for the
# extra builds, warm colours for the baselines.
COLOURS = {"null": "#d9d9d9", "floor": "#a6a6a6", "floor_small_pages": "#737373",
           "windowcount": "#1f5fbf", "fread_baseline": "#f2a93b",
           "scanf_baseline": "#d9502b", "iostream_baseline": "#9c2a5b"}
EXTRA_COLOURS = ["#3aa35a", "#8cc63f", "#1b7a72", "#5fc4b8"]


def nice(value, up):
    """Rounds to the next 1, 2 or 5 times a power of ten, up or down."""
    steps = [d * 10 ** e for e in range(-3, 6) for d in (1, 2, 5)]
    return (min(s for s in steps if s >= value) if up else
            max(s for s in steps if s <= value))


def svg_chart(chart, programs, title, path):
    """Writes the medians as grouped bars on a log scale, one group an input,
    each bar with its value on top."""
    names = list(programs)
    values = [m for _, median in chart for m in median.values()]
    low, high = nice(min(values) / 1.5, False), nice(max(values) * 1.3, True)
    bar, gap, left, top, plot_h = 24, 32, 56, 44, 320
    group_w = bar * len(names) + gap
    plot_w = group_w * len(chart)
    width = left + plot_w + 170
    height = top + plot_h + 40

    def y(value):
        return top + plot_h * (1 - math.log(value / low) / math.log(high / low))

    out = ['<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" '
           'viewBox="0 0 %d %d" font-family="sans-serif" font-size="11">'
           % (width, height, width, height),
           '<rect width="%d" height="%d" fill="white"/>' % (width, height),
           '<text x="%d" y="18" font-size="13" font-weight="bold">%s</text>'
           % (left, escape(title)),
           '<text x="%d" y="34">median ms, log scale</text>' % left]
    tick = low
    while tick <= high:
        out.append('<line x1="%d" x2="%d" y1="%.1f" y2="%.1f" stroke="#dddddd"/>'
                   '<text x="%d" y="%.1f" text-anchor="end">%g</text>'
                   % (left, left + plot_w, y(tick), y(tick), left - 6,
                      y(tick) + 4, tick))
        tick = nice(tick * 1.01, True)
    for g, (label, median) in enumerate(chart):
        x0 = left + g * group_w + gap // 2
        for k, p in enumerate(names):
            x, bar_top = x0 + k * bar, y(median[p])
            out.append('<rect x="%d" y="%.1f" width="%d" height="%.1f" '
                       'fill="%s"><title>%s: %.2f ms</title></rect>'
                       % (x, bar_top, bar - 2, top + plot_h - bar_top,
                          colour_of(p, names), escape(p), median[p]))
            out.append('<text x="%.1f" y="%.1f" font-size="8" '
                       'text-anchor="middle">%s</text>'
                       % (x + bar / 2 - 1, bar_top - 3, short(median[p])))
        out.append('<text x="%.1f" y="%d" text-anchor="middle">%s</text>'
                   % (x0 + (group_w - gap) / 2, top + plot_h + 18,
                      escape(label)))
    out.append('<line x1="%d" x2="%d" y1="%d" y2="%d" stroke="black"/>'
               % (left, left + plot_w, top + plot_h, top + plot_h))
    legend_x = left + plot_w + 16
    for k, p in enumerate(names):
        out.append('<rect x="%d" y="%d" width="12" height="12" fill="%s"/>'
                   '<text x="%d" y="%d">%s</text>'
                   % (legend_x, top + k * 18, colour_of(p, names),
                      legend_x + 18, top + k * 18 + 10, escape(p)))
    out.append("</svg>")
    with open(path, "w") as svg:
        svg.write("\n".join(out) + "\n")


def short(ms):
    return "%.0f" % ms if ms >= 100 else "%.1f" % ms if ms >= 10 else "%.2f" % ms


def colour_of(program, names):
    if program in COLOURS:
        return COLOURS[program]
    extras = [p for p in names if p not in COLOURS]
    return EXTRA_COLOURS[extras.index(program) % len(EXTRA_COLOURS)]


def escape(text):
    return (text.replace("&", "&amp;").replace("<", "&lt;")
            .replace(">", "&gt;"))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "bench"))
    parser.add_argument("--runs", type=int, default=31)
    parser.add_argument("--n", type=int_list, default=[FULL_N])
    parser.add_argument("--inputs", type=lambda t: t.split(","),
                        default=list(INPUTS))
    parser.add_argument("--cpus", type=cpu_list)
    parser.add_argument("--extra", type=extra, action="append", default=[])
    parser.add_argument("--threads", action="store_true")
    parser.add_argument("--work")
    parser.add_argument("--svg")
    parser.add_argument("--large", action="store_true")
    parser.add_argument("--pipe", action="store_true")
    args = parser.parse_args()
    bench_bin = os.path.join(args.build, "bench")
    work = args.work or bench_bin
    for kind in args.inputs:
        if kind not in INPUTS:
            parser.error("unknown input %r: one of %s" % (kind, ", ".join(INPUTS)))

    programs = {p: os.path.join(bench_bin, p) for p in FLOORS}
    programs["windowcount"] = os.path.join(args.build, "windowcount")
    for name, path in args.extra:
        if name in programs or name in BASELINES:
            parser.error("--extra %s: the name is taken" % name)
        programs[name] = path
    if args.threads:
        programs.update(forced_threads(programs["windowcount"]))
    programs.update((p, os.path.join(bench_bin, p)) for p in BASELINES)

    every = sorted(os.sched_getaffinity(0))
    # Two CPUs as well as all, where the machine has more than two: 0 and 1
    # unless this process may not run there.
    pair = [0, 1] if {0, 1} <= set(every) else every[:2]
    cpu_sets = ([args.cpus] if args.cpus else
                [every, pair] if len(every) > 2 else [every])
    for cpus in cpu_sets:
        if not set(cpus) <= set(every):
            sys.exit("run.py: CPUs %s are not all available (%s)"
                     % (describe(cpus, every), describe(every, every)))

    if args.large:
        large(args, every, cpu_sets)
        return

    groups = []
    for n in args.n:
        for kind in args.inputs:
            input_path = input_file(work, kind, n)
            answers = {p: answer(path, input_path)
                       for p, path in programs.items() if p not in FLOORS}
            if len(set(answers.values())) != 1:
                sys.exit("run.py: the programs disagree on %s, n = %d: %r"
                         % (kind, n, answers))
            groups.append((kind, n, input_path))

    print("machine: %s; load average %.1f at the start"
          % (machine(), os.getloadavg()[0]))
    print("runs: %d of each program on each input, taking turns; medians in "
          "milliseconds; x floor against `floor`, which only reads its input "
          "into a huge page" % args.runs)
    if args.pipe:
        print("every program reads its input from a pipe, filled 128 KiB a "
              "write by another process, whose time counts too")
    if args.threads:
        print(THREADS_NOTE)
    charts = []
    for cpus in cpu_sets:
        print("\n### CPUs: %s\n" % describe(cpus, every))
        charts.append((cpus, table(args, programs, groups, cpus)))
    print("\ninputs (bench/generate.py, seed 1):")
    for kind in args.inputs:
        print("- %s: %s" % (kind, INPUTS[kind]))

    svg = args.svg or os.path.join(work, "results.svg")
    cpus, chart = charts[0]
    svg_chart(chart, programs, "Whole process, medians of %d runs, CPUs %s"
              % (args.runs, describe(cpus, every)), svg)
    print("\nchart: %s" % svg)


if __name__ == "__main__":
    main()

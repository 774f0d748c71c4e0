#!/usr/bin/env python3
"""Times windowcount side by side with the floors (programs that only start,
or only read their input) and the plain baselines (fread, scanf, iostream) on
seeded inputs, and prints a table for each set of CPUs: each program's median
and 90th percentile, its ratio to the floor, its ratio to windowcount with one
thread run by run, and its peak resident memory; writes the first table as an
SVG bar chart. With --large, times windowcount against the floor on inputs of
10^7 and 10^8 values (and 2^31-1 with --huge) instead.

Usage: run.py [--build DIR] [--runs N] [--n LIST] [--inputs LIST]
              [--cpus LIST]... [--threads[=LIST]] [--compare PATH]
              [--extra NAME=PATH]... [--work DIR] [--svg PATH] [--pipe]
              [--large] [--huge] [--cache DIR] [--kernels[=LIST]]
              [--results PATH] [--record] [--record-large]
  --build   the bench build folder: windowcount in it, the floors, baselines
            and measure tool in its bench/ (default: build/bench)
  --runs    timed runs of each program on each input (default 31; 5 with
            --large)
  --n       value counts to time, e.g. 1,1000,100000 (default 1000010; with
            --large 10000000,100000000)
  --inputs  which inputs: full, small, window, ones (default full,small,window;
            with --large full,window)
  --cpus    run the programs on these CPUs only, e.g. 0,1 or 0-3; repeat for
            one table per set, e.g. --cpus 0 --cpus 0,1 --cpus 0-3; without it
            one table on all CPUs and one on CPUs 0,1 (or the first two this
            process may use)
  --threads windowcount again with 2, 4 and as many threads as the CPUs this
            process may use forced (WINDOWCOUNT_THREADS), or with the counts
            given, e.g. --threads=2,3,4,8, as rows of the same tables beside
            its own choice. The row with one thread forced (`1 thread`) is
            always there: every other row's paired ratio is against it
  --compare another windowcount build (its path) as the row `before`, with
            the forced thread counts too (`before, 2 threads`, ...) under
            --threads, and a column of each row's paired ratio to its row of
            that build: windowcount to before, N threads to before, N threads
  --extra   another program as a row, e.g. old=/path/to/windowcount; repeat
            for more
  --work    where the inputs are written (default: the build's bench/)
  --svg     where the chart goes (default: results.svg in the --work folder)
  --pipe    every program reads its input from a pipe that another process
            fills as `cat` would, 128 KiB a write, instead of from the file;
            that process's time counts too
  --large   instead of the tables above: the floor, windowcount, its rows of
            forced threads and the builds of --compare and --extra on 10^7 and
            10^8 values: 0 to 1000 with m = 250,000 (window) and the full
            32-bit range with m = 10^9 (full), 39 MB to 1.1 GB, with GB/s
            (the input's size over the median). No baselines, no chart
  --huge    with --large (which it implies), also 2^31-1 values of `1` with
            m = 1000 (ones, 4.3 GB): every windowcount row gets
            --max-values=2147483647
  --cache   where the inputs of --large and --huge are written, once, and
            kept (default: $WINDOWCOUNT_BENCH_CACHE, else
            $XDG_CACHE_HOME/windowcount-bench, else ~/.cache/windowcount-bench)
  --kernels windowcount again with each kernel level this processor runs
            forced (WINDOWCOUNT_SCAN and WINDOWCOUNT_COUNT), as rows `forced
            SCAN/COUNT`: a level is a scan and the count a processor of that
            level gets (the count of the scan's name where there is one, else
            the best count not named after a better scan). Or the levels given,
            e.g. --kernels=avx2,portable/plain. A name this processor does not
            run is an error
  --results where the results go as JSON: the processor, the CPUs, the
            kernels of every row, the build's commit, the date, the command
            line, the load average, and every row's runs, median and 90th
            percentile (report.py renders the documents' figures from it)
  --record  the measurement the documents quote: --runs 41 (unless given),
            --threads, --kernels, all CPUs and CPUs 0,1, the million-value
            inputs, the results in bench/results/DATE-COMMIT.json (unless
            --results), then bench/report.py, which renders README.md's and
            bench/README.md's figures and bench/results.svg from bench/results/
  --record-large
            the measurement of the large inputs the documents quote: --huge,
            --runs 7 (unless given), --threads and --kernels on all CPUs, the
            results in bench/results/DATE-COMMIT-large.json (unless
            --results), then bench/report.py

windowcount rows get --max-values=N on inputs of more than 1,000,010 values.
The programs take turns run by run, so that drift on the machine touches all
of them alike, each turn in an order of its own (shuffled by the measure
tool, so that no program always follows the same one and pays for what that
one left behind), and the k-th runs of all the programs form the k-th turn: the
paired ratio of a row is the median, over the turns, of its time over the
`1 thread` row's time in the same turn, with the 10th and 90th percentiles of
those ratios in brackets. The measure tool (bench/measure.cpp) starts each
run with its standard input on the input file and takes the wall time from
fork to exit and the peak resident memory (wait4's ru_maxrss); the CPU set is
set on it before it starts, so the programs and all their threads inherit
it. Above every table the processor and the kernels of the rows are named.
"""

import argparse
import datetime
import json
import math
import os
import platform
import shutil
import statistics
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
# windowcount's default --max-values, and the size of the usual inputs.
FULL_N = 1_000_010
LARGE_N = [10_000_000, 100_000_000]
HUGE_N = 2**31 - 1
# Floors print nothing; every other program must print the same answer.
FLOORS = ["null", "floor", "floor_small_pages"]
# Thread counts forced with a bare --threads (WINDOWCOUNT_THREADS), besides
# one thread for each CPU this process may use.
THREADS = [2, 4]
ONE = "1 thread"
RESULTS = os.path.join(HERE, "results")
SCAN, COUNT = "WINDOWCOUNT_SCAN", "WINDOWCOUNT_COUNT"
# What the program's error says before the variants this processor runs.
RUNS_MARKER = "this processor runs:"
# The CPU flags that decide which kernels a processor runs, as /proc/cpuinfo
# names them.
KERNEL_FLAGS = ["sse2", "ssse3", "sse4_1", "avx2", "bmi2", "avx512f",
                "avx512bw", "avx512vl", "avx512dq", "avx512vbmi",
                "avx512_vbmi2", "asimd", "sve"]
BEFORE = "before"
THREADS_NOTE = ("windowcount: its own choice of threads; N thread(s): the "
                "same build with WINDOWCOUNT_THREADS=N forced")
BASELINES = ["fread_baseline", "scanf_baseline", "iostream_baseline"]
INPUTS = {
    "full": "values in [-2^31, 2^31 - 1], one space apart, m = 10^9",
    "small": "values 0 to 1000, one per line, m = 10^9 (the window never "
             "shrinks)",
    "window": "values 0 to 1000, one per line, m = 250,000 (the window holds "
              "about 500 values and drops 0, 1 or 2 of them at 93% of the steps)",
    "ones": "values `1`, one per line, m = 1000 (the window holds 1,000 "
            "values)",
}
# Bytes a value takes in each input, about: to check the disk has room.
BYTES_PER_VALUE = {"full": 11, "small": 4, "window": 4, "ones": 2}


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


def thread_name(k, build=None):
    name = "%d thread%s" % (k, "" if k == 1 else "s")
    return "%s, %s" % (build, name) if build else name


def forced_threads(windowcount, counts, build=None):
    """Rows of windowcount with each thread count forced."""
    return {thread_name(k, build): "WINDOWCOUNT_THREADS=%d %s" % (k, windowcount)
            for k in counts}


def cache_folder(args):
    return (args.cache or os.environ.get("WINDOWCOUNT_BENCH_CACHE") or
            os.path.join(os.environ.get("XDG_CACHE_HOME") or
                         os.path.join(os.path.expanduser("~"), ".cache"),
                         "windowcount-bench"))


def input_files(folder, wanted):
    """Returns the path of each seeded input of `wanted`, [(kind, n)], in
    `folder`, writing the missing ones first, side by side."""
    os.makedirs(folder, exist_ok=True)
    paths, writers = [], []
    for kind, n in wanted:
        name = kind if n == FULL_N else "%s-%d" % (kind, n)
        path = os.path.join(folder, name + ".txt")
        paths.append(path)
        if os.path.exists(path) or path in (w[0] for w in writers):
            continue
        need = BYTES_PER_VALUE[kind] * n
        if need > 1 << 28:
            free = shutil.disk_usage(folder).free
            if free < need + (1 << 30):
                sys.exit("run.py: %s needs about %s and %s has %s free"
                         % (name, size_text(need), folder, size_text(free)))
            print("run.py: writing %s (about %s, once)" % (path, size_text(need)),
                  file=sys.stderr)
        out = open(path + ".tmp", "wb")
        writers.append((path, out, subprocess.Popen(
            [sys.executable, os.path.join(HERE, "generate.py"), kind, str(n)],
            stdout=out)))
    for path, out, writer in writers:
        writer.wait()
        out.close()
        if writer.returncode != 0:
            sys.exit("run.py: bench/generate.py failed on %s" % path)
        os.replace(path + ".tmp", path)
    return paths


def command(program, n):
    """The command of a row, (command line, whether it is a windowcount
    build), on an input of n values: windowcount builds get --max-values
    where n exceeds their default."""
    line, counts = program
    return line + (" --max-values=%d" % n if counts and n > FULL_N else "")


def answer(line, input_path):
    """What a command prints on the input, as the measure tool runs it:
    "[VAR=VALUE]... PATH [ARG]..." one space apart."""
    env = dict(os.environ)
    words = line.split(" ")
    while "=" in words[0] and "/" not in words[0].split("=", 1)[0]:
        name, _, value = words.pop(0).partition("=")
        env[name] = value
    with open(input_path, "rb") as stdin:
        return subprocess.run(words, stdin=stdin, capture_output=True,
                              env=env, check=True).stdout


def measure(tool, runs, input_path, lines, cpus, piped=False):
    """Returns ([seconds, one a turn], peak RSS KiB) for each command of
    `lines`, in order."""
    if runs == 0:
        return [([], 0) for _ in lines]
    output = subprocess.run(
        [tool] + (["--pipe"] if piped else []) + [str(runs), input_path] +
        lines, capture_output=True, text=True,
        check=True,
        preexec_fn=lambda: os.sched_setaffinity(0, cpus)).stdout.splitlines()
    results = [([], 0) for _ in lines]
    for k, line in enumerate(output):
        _, seconds, peak = line.rsplit(" ", 2)
        times, most = results[k % len(lines)]
        times.append(float(seconds))
        results[k % len(lines)] = (times, max(most, int(peak)))
    return results


def percentile(values, q):
    """The q-th percentile, interpolated between the nearest ranks."""
    ordered = sorted(values)
    at = (len(ordered) - 1) * q / 100
    low = math.floor(at)
    high = min(low + 1, len(ordered) - 1)
    return ordered[low] + (ordered[high] - ordered[low]) * (at - low)


def paired(times, against):
    """The median of the turn-by-turn ratios of two rows' times, with their
    10th and 90th percentiles."""
    ratios = [t / u for t, u in zip(times, against)]
    if len(ratios) < 3:
        return "%.2f" % statistics.median(ratios)
    return "%.2f (%.2f-%.2f)" % (statistics.median(ratios),
                                 percentile(ratios, 10), percentile(ratios, 90))


def cpu_info():
    """The processor as /proc/cpuinfo (or lscpu) names it: {"model",
    "family", "model_number", "flags"} (the flags that decide the kernels)."""
    fields = {}
    try:
        with open("/proc/cpuinfo") as cpuinfo:
            for line in cpuinfo:
                if not line.strip():
                    if fields:
                        break
                    continue
                key, _, value = line.partition(":")
                fields.setdefault(key.strip(), value.strip())
    except OSError:
        pass
    model = fields.get("model name", "")
    if not model and shutil.which("lscpu"):
        for line in subprocess.run(["lscpu"], capture_output=True,
                                   text=True).stdout.splitlines():
            if line.startswith("Model name:"):
                model = line.split(":", 1)[1].strip()
    flags = (fields.get("flags") or fields.get("Features") or "").split()
    number = {key: int(fields[name]) for key, name in
              (("family", "cpu family"), ("model_number", "model"))
              if fields.get(name, "").isdigit()}
    return dict(model=model or platform.processor() or platform.machine(),
                flags=[f for f in KERNEL_FLAGS if f in flags], **number)


def processor_name(info):
    """"AMD EPYC (family 26, model 2)": the model name, and its family and
    model where the name alone does not tell the generation."""
    if info.get("family") is None:
        return info["model"]
    return "%s (family %d, model %d)" % (info["model"], info["family"],
                                         info.get("model_number") or 0)


def machine():
    return "%s, %d CPUs, %s %s" % (processor_name(cpu_info()),
                                   os.cpu_count() or 0, platform.system(),
                                   platform.release())


def supported(windowcount, variable):
    """The variants of `variable` (WINDOWCOUNT_SCAN or WINDOWCOUNT_COUNT)
    this processor runs, best first: the program names them when asked for
    one that no processor runs."""
    env = dict(os.environ)
    env[variable] = "?"
    result = subprocess.run([windowcount], input=b"", capture_output=True,
                            env=env)
    text = result.stderr.decode(errors="replace")
    if result.returncode != 1 or RUNS_MARKER not in text:
        sys.exit("run.py: cannot learn %s from %s: %r"
                 % (variable, windowcount, text))
    return text.split(RUNS_MARKER, 1)[1].splitlines()[0].split()


def kernel_levels(scans, counts):
    """[(scan, count)]: each scan, best first, with the count a processor of
    its level runs: the count of the same name if there is one, else the best
    count not named after a better scan."""
    levels = []
    for k, scan in enumerate(scans):
        better = set(scans[:k])
        levels.append((scan, scan if scan in counts else
                       next((c for c in counts if c not in better),
                            counts[-1])))
    return levels


def chosen_levels(text, scans, counts):
    """The levels of --kernels=LIST: "SCAN" or "SCAN/COUNT", comma-separated
    (empty: every level this processor runs). Exits on a name it does not
    run."""
    every = kernel_levels(scans, counts)
    if not text:
        return every
    levels = []
    for item in text:
        scan, _, count = item.partition("/")
        for name, names, variable in ((scan, scans, SCAN),
                                      (count or None, counts, COUNT)):
            if name is not None and name not in names:
                sys.exit("run.py: %s=%s: this processor does not run it; it "
                         "runs: %s" % (variable, name, " ".join(names)))
        levels.append((scan, count or dict(every)[scan]))
    return levels


def level_name(scan, count):
    return "forced %s/%s" % (scan, count)


def git_commit():
    """(commit, whether the work tree differs from it) of this checkout, or
    (None, None) outside git."""
    try:
        head = subprocess.run(["git", "-C", ROOT, "rev-parse", "HEAD"],
                              capture_output=True, text=True, check=True)
        status = subprocess.run(
            ["git", "-C", ROOT, "status", "--porcelain", "--", "src",
             "cmake", "CMakeLists.txt", "CMakePresets.json", "bench",
             ":!bench/results", ":!bench/*.md", ":!bench/results.svg"],
            capture_output=True, text=True, check=True)
    except (OSError, subprocess.CalledProcessError):
        return None, None
    return head.stdout.strip(), bool(status.stdout.strip())


def describe(cpus, every):
    text = ",".join(map(str, cpus))
    return "all (%s)" % text if cpus == every else text


def size_text(size):
    if size >= 1e9:
        return "%.1f GB" % (size / 1e9)
    if size >= 1e6:
        return "%.1f MB" % (size / 1e6)
    if size >= 1e3:
        return "%.1f kB" % (size / 1e3)
    return "%d B" % size


def group_label(kind, n, size):
    if n == FULL_N:
        return "%s (%s)" % (kind, size_text(size))
    return "%s, n = %s (%s)" % (kind, format(n, ","), size_text(size))


def counterpart(name, programs):
    """The row of the --compare build that a row is paired with, if any."""
    if name == "windowcount":
        return BEFORE
    if name.split(" ", 1)[0].isdigit():
        other = "%s, %s" % (BEFORE, name)
        return other if other in programs else None
    return None


def table(args, programs, groups, cpus, rows_of):
    """Times every program on every input and prints one table. Returns
    [(group label, {program: median ms})] and each input's record for the
    results file, its rows described by `rows_of` (name: what the row ran)."""
    tool = os.path.join(args.build, "bench", "measure")
    compare = BEFORE in programs and args.compare
    head = ["input", "program", "median ms", "p90 ms"]
    if args.large:
        head.append("GB/s")
    head += ["x floor", "vs 1 thread, paired"]
    if compare:
        head.append("vs before, paired")
    head += ["windowcount faster by", "peak RSS MiB"]
    print("| " + " | ".join(head) + " |")
    print("|---|---|" + "---:|" * (len(head) - 2))
    chart, records = [], []
    for kind, n, input_path in groups:
        size = os.path.getsize(input_path)
        lines = [command(p, n) for p in programs.values()]
        # Warm-up runs; over a GB, the answers checked before are the warm-up.
        warm = 2 if not args.large else 1 if size < 1e9 else 0
        measure(tool, warm, input_path, lines, cpus, args.pipe)
        results = measure(tool, args.runs, input_path, lines, cpus, args.pipe)
        times = {p: t for p, (t, _) in zip(programs, results)}
        median = {p: statistics.median(t) * 1000 for p, t in times.items()}
        label = group_label(kind, n, size)
        for p, (_, peak) in zip(programs, results):
            ratio = median[p] / median["windowcount"]
            faster = ("" if p in FLOORS or p == "windowcount" else
                      "%.2fx" % ratio if ratio < 2 else "%.1fx" % ratio)
            row = [label, p, "%.2f" % median[p],
                   "%.2f" % (percentile(times[p], 90) * 1000)]
            if args.large:
                row.append("%.2f" % (size / median[p] / 1e6))
            row += ["%.2f" % (median[p] / median["floor"]),
                    "" if p == ONE else paired(times[p], times[ONE])]
            if compare:
                other = counterpart(p, programs)
                row.append(paired(times[p], times[other]) if other else "")
            row += [faster, "%.1f" % (peak / 1024)]
            print("| " + " | ".join(row) + " |")
        chart.append((label, median))
        records.append({
            "input": kind, "n": n, "bytes": size, "label": label,
            "rows": [dict(rows_of[p], name=p,
                          command=command(programs[p], n).replace(
                              ROOT + os.sep, ""),
                          times_ms=[round(t * 1000, 4) for t in times[p]],
                          median_ms=round(median[p], 4),
                          p90_ms=round(percentile(times[p], 90) * 1000, 4),
                          peak_rss_kib=peak)
                     for p, (_, peak) in zip(programs, results)]})
    return chart, records


# Bar colours: greys for the floors, blue for windowcount, greens for the
# extra builds, warm colours for the baselines.
COLOURS = {"null": "#d9d9d9", "floor": "#a6a6a6", "floor_small_pages": "#737373",
           "windowcount": "#1f5fbf", "fread_baseline": "#f2a93b",
           "scanf_baseline": "#d9502b", "iostream_baseline": "#9c2a5b"}
EXTRA_COLOURS = ["#3aa35a", "#8cc63f", "#1b7a72", "#5fc4b8", "#7b5fc4", "#c45fa8"]


def nice(value, up):
    """Rounds to the next 1, 2 or 5 times a power of ten, up or down."""
    steps = [d * 10 ** e for e in range(-3, 6) for d in (1, 2, 5)]
    return (min(s for s in steps if s >= value) if up else
            max(s for s in steps if s <= value))


def svg_chart(chart, programs, title, path):
    with open(path, "w") as svg:
        svg.write(svg_text(chart, programs, title))


def svg_text(chart, programs, title):
    """The medians as an SVG of grouped bars on a log scale, one group an
    input, each bar with its value on top."""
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
    return "\n".join(out) + "\n"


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


def row_kinds(programs, windowcount, scans, counts, levels):
    """What each row runs, for the results file: {"role", "scan", "count",
    "forced": [the variables forced], "threads"}. The program's own choice of
    kernels is the best one this processor runs."""
    own = {"scan": scans[0], "count": counts[0]}
    forced_level = {level_name(*level): level for level in levels}
    rows = {}
    for name, (line, is_build) in programs.items():
        if name in FLOORS:
            rows[name] = {"role": "floor"}
        elif name in BASELINES:
            rows[name] = {"role": "baseline"}
        elif not line.endswith(windowcount):
            rows[name] = {"role": "other build"}
        elif name in forced_level:
            scan, count = forced_level[name]
            rows[name] = {"role": "windowcount", "scan": scan, "count": count,
                          "forced": [SCAN, COUNT], "threads": None}
        else:
            threads = (int(name.split(" ", 1)[0]) if name != "windowcount"
                       else None)
            rows[name] = dict(own, role="windowcount", threads=threads,
                              forced=["WINDOWCOUNT_THREADS"] if threads else [])
    return rows


def kernels_line(own, levels):
    return ("own choice scan %s, count %s (the best this processor runs)%s"
            % (own[0], own[1], "; forced levels (scan/count): %s"
               % ", ".join("%s/%s" % level for level in levels)
               if levels else ""))


def results_path(commit, stamp, suffix=""):
    return os.path.join(RESULTS, "%s-%s%s.json" % (
        stamp.strftime("%Y-%m-%dT%H%M%SZ"), (commit or "nocommit")[:12],
        suffix))


def main():
    parser = argparse.ArgumentParser(
        usage=argparse.SUPPRESS, description=__doc__,
        formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "bench"))
    parser.add_argument("--runs", type=int)
    parser.add_argument("--n", type=int_list)
    parser.add_argument("--inputs", type=lambda t: t.split(","))
    parser.add_argument("--cpus", type=cpu_list, action="append")
    parser.add_argument("--threads", type=int_list, nargs="?", const=[])
    parser.add_argument("--compare")
    parser.add_argument("--extra", type=extra, action="append", default=[])
    parser.add_argument("--work")
    parser.add_argument("--svg")
    parser.add_argument("--pipe", action="store_true")
    parser.add_argument("--large", action="store_true")
    parser.add_argument("--huge", action="store_true")
    parser.add_argument("--cache")
    parser.add_argument("--kernels", type=lambda t: t.split(","), nargs="?",
                        const=[])
    parser.add_argument("--results")
    parser.add_argument("--record", action="store_true")
    parser.add_argument("--record-large", action="store_true")
    args = parser.parse_args()
    if args.record and args.record_large:
        parser.error("--record and --record-large are two measurements: "
                     "run one, then the other")
    if args.record_large:
        if args.pipe or args.n or args.inputs or args.cpus:
            parser.error("--record-large measures the large inputs on all "
                         "CPUs from a file: leave out --pipe, --n, --inputs "
                         "and --cpus")
        args.huge = True
        args.runs = args.runs or 7
        args.threads = [] if args.threads is None else args.threads
        args.kernels = [] if args.kernels is None else args.kernels
        args.cpus = [sorted(os.sched_getaffinity(0))]
    args.large = args.large or args.huge
    if args.record:
        if args.large or args.pipe or args.n or args.inputs or args.cpus:
            parser.error("--record measures the million-value inputs on all "
                         "CPUs and on CPUs 0,1, from a file: leave out --large, "
                         "--huge, --pipe, --n, --inputs and --cpus")
        args.runs = args.runs or 41
        args.threads = [] if args.threads is None else args.threads
        args.kernels = [] if args.kernels is None else args.kernels
    if args.runs is None:
        args.runs = 5 if args.large else 31
    if args.runs < 1:
        parser.error("--runs must be at least 1")
    if args.n is None:
        args.n = LARGE_N if args.large else [FULL_N]
    if args.inputs is None:
        args.inputs = ["window", "full"] if args.large else ["full", "small",
                                                             "window"]
    bench_bin = os.path.join(args.build, "bench")
    work = args.work or bench_bin
    for kind in args.inputs:
        if kind not in INPUTS:
            parser.error("unknown input %r: one of %s" % (kind, ", ".join(INPUTS)))

    # name: (command line, whether it is a windowcount build)
    floors = ["floor"] if args.large else FLOORS
    programs = {p: (os.path.join(bench_bin, p), False) for p in floors}
    windowcount = os.path.join(args.build, "windowcount")
    programs["windowcount"] = (windowcount, True)
    scans, counts = supported(windowcount, SCAN), supported(windowcount, COUNT)
    levels = ([] if args.kernels is None else
              chosen_levels(args.kernels, scans, counts))
    builds = [(BEFORE, os.path.abspath(args.compare))] if args.compare else []
    for name, path in args.extra:
        if name in programs or name in BASELINES or name == BEFORE and builds:
            parser.error("--extra %s: the name is taken" % name)
        builds.append((name, path))
    programs.update((name, (path, True)) for name, path in builds)
    every = sorted(os.sched_getaffinity(0))
    counts_forced = ([1] if args.threads is None else
                     sorted(set(args.threads or THREADS + [len(every)]) | {1}))
    programs.update((name, (line, True)) for name, line in
                    forced_threads(windowcount, counts_forced).items())
    programs.update((level_name(scan, count),
                     ("%s=%s %s=%s %s" % (SCAN, scan, COUNT, count, windowcount),
                      True)) for scan, count in levels)
    if args.compare and args.threads is not None:
        programs.update((name, (line, True)) for name, line in forced_threads(
            os.path.abspath(args.compare), counts_forced, BEFORE).items())
    if not args.large:
        programs.update((p, (os.path.join(bench_bin, p), False))
                        for p in BASELINES)
    rows_of = row_kinds(programs, windowcount, scans, counts, levels)

    # Two CPUs as well as all, where the machine has more than two: 0 and 1
    # unless this process may not run there.
    pair = [0, 1] if {0, 1} <= set(every) else every[:2]
    cpu_sets = (args.cpus if args.cpus else
                [every, pair] if len(every) > 2 else [every])
    for cpus in cpu_sets:
        if not set(cpus) <= set(every):
            sys.exit("run.py: CPUs %s are not all available (%s)"
                     % (describe(cpus, every), describe(every, every)))

    wanted = [(kind, n) for n in args.n for kind in args.inputs]
    if args.huge:
        wanted.append(("ones", HUGE_N))
    paths = input_files(cache_folder(args) if args.large else work, wanted)
    groups, agreed, answers_of = [], [], {}
    for (kind, n), input_path in zip(wanted, paths):
        answers = {p: answer(command(program, n), input_path)
                   for p, program in programs.items() if p not in FLOORS}
        if len(set(answers.values())) != 1:
            sys.exit("run.py: the programs disagree on %s, n = %d: %r"
                     % (kind, n, answers))
        groups.append((kind, n, input_path))
        answers_of[(kind, n)] = answers["windowcount"].decode()
        agreed.append("%s, n = %s: %s" % (kind, format(n, ","),
                                          answers_of[(kind, n)]))

    info = cpu_info()
    commit, dirty = git_commit()
    started = datetime.datetime.now(datetime.timezone.utc)
    load_start = os.getloadavg()
    print("machine: %s; load average %.1f at the start"
          % (machine(), load_start[0]))
    print("build: %s, commit %s%s" % (args.build, commit or "unknown",
                                      " with changes" if dirty else ""))
    print("runs: %d of each program on each input, taking turns; median and "
          "90th percentile in milliseconds%s; x floor: the median over "
          "`floor`'s, which only reads its input into a huge page; vs 1 thread: "
          "the time over `1 thread`'s in the same turn, median (10th-90th "
          "percentile) of the turns%s; windowcount faster by: the median over "
          "windowcount's"
          % (args.runs, "; GB/s: the input's size over the median"
             if args.large else "",
             "; vs before: the same against the row of the build `before` "
             "(windowcount against before, N threads against before, N threads)"
             if args.compare else ""))
    if args.pipe:
        print("every program reads its input from a pipe, filled 128 KiB a "
              "write by another process, whose time counts too")
    print(THREADS_NOTE + "; forced SCAN/COUNT: the same build with "
          "WINDOWCOUNT_SCAN and WINDOWCOUNT_COUNT forced")
    if args.compare:
        print("before: %s" % os.path.abspath(args.compare))
    charts, tables = [], []
    own = (scans[0], counts[0])
    for cpus in cpu_sets:
        load = os.getloadavg()
        print("\n### %s, CPUs %s: %s; load average %.1f\n"
              % (processor_name(info), describe(cpus, every),
                 kernels_line(own, levels), load[0]))
        chart, records = table(args, programs, groups, cpus, rows_of)
        charts.append((cpus, chart))
        tables.append({"cpus": cpus, "all_cpus": cpus == every,
                       "load_average_start": list(load),
                       "load_average_end": list(os.getloadavg()),
                       "inputs": records})
    print("\ninputs (bench/generate.py, seed 1%s):"
          % ("; in %s" % cache_folder(args) if args.large else ""))
    for kind in args.inputs + (["ones"] if args.huge and "ones" not in
                               args.inputs else []):
        print("- %s: %s" % (kind, INPUTS[kind]))
    print("answers, the same from every program: %s" % "; ".join(agreed))

    results = args.results or (
        results_path(commit, started, "-large" if args.large else "")
        if args.record or args.record_large else None)
    if results:
        record = {
            "format": 1,
            "date": started.strftime("%Y-%m-%dT%H:%M:%SZ"),
            "command": " ".join(["bench/run.py"] + sys.argv[1:]),
            "recorded": args.record or args.record_large,
            "commit": commit, "changed_since_commit": dirty,
            "processor": dict(info, name=processor_name(info)),
            "cpu_count": os.cpu_count(), "cpus_usable": every,
            "system": "%s %s" % (platform.system(), platform.release()),
            "load_average_start": list(load_start),
            "load_average_end": list(os.getloadavg()),
            "kernels": {"scans": scans, "counts": counts,
                        "chosen": {"scan": own[0], "count": own[1]},
                        "levels": [{"scan": scan, "count": count}
                                   for scan, count in levels]},
            "runs": args.runs, "pipe": args.pipe, "large": args.large,
            "inputs": [{"input": kind, "n": n, "description": INPUTS[kind],
                        "answer": answers_of[(kind, n)]}
                       for kind, n in wanted],
            "tables": tables}
        os.makedirs(os.path.dirname(os.path.abspath(results)), exist_ok=True)
        with open(results, "w") as out:
            json.dump(record, out, indent=1)
            out.write("\n")
        print("\nresults: %s" % results)
    if not args.large and not args.record:
        svg = args.svg or os.path.join(work, "results.svg")
        cpus, chart = charts[0]
        svg_chart(chart, programs, "Whole process, medians of %d runs, CPUs %s"
                  % (args.runs, describe(cpus, every)), svg)
        print("\nchart: %s" % svg)
    if args.record or args.record_large:
        subprocess.run([sys.executable, os.path.join(HERE, "report.py")],
                       check=True)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Renders the speed figures of README.md and bench/README.md, and the chart
bench/results.svg, from the results files in bench/results/ (JSON, written
by `bench/run.py --record`), so that every figure the documents quote comes
from a recorded run.

Usage: report.py [--check]
  (none)   rewrites the marked blocks of the two documents and the chart
  --check  changes nothing; exits 1, saying where, if a block or the chart
           differs from what the results files give, or if a figure (a
           time, a rate, a percentage or a ratio) stands outside the marked
           blocks of either document

A marked block is the text between `<!-- report.py: NAME -->` and
`<!-- report.py: end -->`; NAME says what goes there:
  intro    README.md's first paragraph: the time of a million values and
           the ratios to the baselines, from the newest recorded run
  speed    README.md's table of that run (all CPUs) and the range of the
           other processors' runs
  current  bench/README.md's tables: for each processor, its newest run, on
           each set of CPUs, with the kernels of every row
  large    bench/README.md's tables of the large inputs (10^7 values to
           2^31-1): for each processor, its newest run of
           `bench/run.py --record-large`
The newest run is the one with the latest date among the files that
bench/run.py --record wrote on this kind of machine; files transcribed from
other reports (a "transcribed" field, medians only) count only as other
processors' runs. Runs of the large inputs are apart: they render only the
`large` block.
"""

import json
import os
import re
import statistics
import sys
import textwrap

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, HERE)
import run  # noqa: E402  (the chart and the percentiles are run.py's)

RESULTS = os.path.join(HERE, "results")
DOCUMENTS = [os.path.join(ROOT, "README.md"), os.path.join(HERE, "README.md")]
SVG = os.path.join(HERE, "results.svg")
BLOCK = re.compile(r"(<!-- report\.py: (\w+) -->\n)(.*?)(<!-- report\.py: end -->)",
                   re.S)
# A figure: a number with a unit of time or rate, a percentage, or a ratio
# (1.5x, 1.5 times); sizes and counts are not figures of speed.
FIGURE = re.compile(r"(?<![\w.^])\d[\d,]*(?:\.\d+)?\s?"
                    r"(?:ms|µs|us|ns|s|min|[kMG]i?B/s|%|x|times|seconds?|minutes?)(?![\w/])")
INPUT_NAMES = {"full": "full 32-bit range, m = 10^9",
               "small": "0 to 1000, m = 10^9, the window never shrinks",
               "window": "0 to 1000, m = 250,000", "ones": "values of 1, m = 1000"}
BASELINE_NAMES = {"fread_baseline": "a hand-rolled `fread` reader",
                  "scanf_baseline": "`scanf`", "iostream_baseline": "`iostream`"}


def load(folder=RESULTS):
    """Every results file in `folder`, each with its file name as "file"."""
    results = []
    for name in sorted(os.listdir(folder)) if os.path.isdir(folder) else []:
        if name.endswith(".json"):
            with open(os.path.join(folder, name)) as source:
                results.append(dict(json.load(source), file=name))
    return results


def newest(results):
    """The newest recorded run of the million-value inputs, or None."""
    recorded = [r for r in results if r.get("recorded") and
                not r.get("transcribed") and not r.get("large")]
    return max(recorded, key=lambda r: r["date"]) if recorded else None


def by_processor(results, large=False):
    """{processor name: its newest run (recorded or transcribed)} of the
    million-value inputs, or of the large ones, in the order of the
    names."""
    best = {}
    for r in results:
        if not (r.get("recorded") or r.get("transcribed")):
            continue
        if bool(r.get("large")) != large:
            continue
        name = r["processor"]["name"]
        if name not in best or (r.get("date") or "") > (best[name].get("date")
                                                       or ""):
            best[name] = r
    return dict(sorted(best.items()))


def all_cpus(r):
    return next(t for t in r["tables"] if t["all_cpus"])


def rows(group):
    return {row["name"]: row for row in group["rows"]}


def ms(value, row=None):
    """A time in ms: two decimals, or as many as a transcribed row kept."""
    return "%.*f" % ((row or {}).get("decimals", 2), value)


def ratio(value):
    return "%.2f" % value if value < 10 else "%.1f" % value


def span(values, unit="", row=None):
    low, high = min(values), max(values)
    text = ratio if unit == "" else lambda value: ms(value, row)
    return (text(low) + unit if text(low) == text(high) else
            "%s to %s%s" % (text(low), text(high), unit))


def paired(times, against):
    """The median and the 10th and 90th percentiles of the run-by-run ratios
    of two rows (the runs of a turn are side by side)."""
    ratios = [t / u for t, u in zip(times, against)]
    return (statistics.median(ratios), run.percentile(ratios, 10),
            run.percentile(ratios, 90))


def cpus_text(table):
    cpus = table["cpus"]
    if table["all_cpus"]:
        return "all %d CPUs" % len(cpus)
    return "CPUs " + ",".join(map(str, cpus))


def source_text(r):
    """Where a run's figures come from, in a sentence's words."""
    if r.get("transcribed"):
        return r["transcribed"]
    load = r["load_average_start"][0]
    return ("`%s` on the build of commit %s, %s UTC, %d runs of each "
            "program taking turns, load average %.1f at the start "
            "(results file `bench/results/%s`)"
            % (r["command"], (r["commit"] or "unknown")[:7],
               r["date"].replace("T", " ").rstrip("Z"), r["runs"], load,
               r["file"]))


def kernels_text(row):
    if row.get("role") != "windowcount":
        return ""
    text = "%s/%s" % (row["scan"], row["count"])
    if row.get("threads"):
        text += ", %d thread%s" % (row["threads"], "" if row["threads"] == 1
                                   else "s")
    forced = [f.replace("WINDOWCOUNT_", "") for f in row.get("forced", [])]
    return text + (" (forced)" if forced else " (own choice)")


def wrap(text):
    return textwrap.fill(text, 79, break_long_words=False,
                         break_on_hyphens=False) + "\n"


def busy(r):
    """Words for a run made while other work kept the CPUs busy."""
    if r["load_average_start"][0] < len(r["cpus_usable"]) / 2:
        return ""
    return (": other builds shared the machine, and on a quiet one the "
            "times are lower")


def render_intro(r):
    """README's first paragraph."""
    groups = all_cpus(r)["inputs"]
    full = next(g for g in groups if g["input"] == "full")
    own = rows(full)["windowcount"]["median_ms"]
    parts = []
    for name in ("scanf_baseline", "iostream_baseline", "fread_baseline"):
        values = [rows(g)[name]["median_ms"] / rows(g)["windowcount"]["median_ms"]
                  for g in groups if name in rows(g)]
        if values:
            parts.append("%s times as fast as %s" % (span(values),
                                                      BASELINE_NAMES[name]))
    return wrap("Counts sliding windows over a million integers (up to "
                "2,147,483,647 with `--max-values`): 1,000,010 values (%.1f MB "
                "of text) in %s ms from start to exit on %s, %s, with byte "
                "for byte the same answer (medians, all %d CPUs, at a load "
                "average of %.1f%s; see [Speed](#speed))."
            % (full["bytes"] / 1e6, ms(own), r["processor"]["name"],
               ", ".join(parts[:-1]) + " and " + parts[-1]
               if len(parts) > 1 else "".join(parts),
               len(all_cpus(r)["cpus"]), r["load_average_start"][0],
               busy(r)))


def render_speed(r, others):
    """README's table of the newest run on all CPUs, and the other
    processors' range."""
    table = all_cpus(r)
    out = [wrap("%s, %s, %s; the kernels it chose: scan %s, count %s."
                % (r["processor"]["name"], cpus_text(table), r["system"],
                   r["kernels"]["chosen"]["scan"],
                   r["kernels"]["chosen"]["count"])),
           "| input | windowcount | p90 | 1 thread | floor | x floor | "
           "fread | scanf | iostream | peak RSS |",
           "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|"]
    for group in table["inputs"]:
        row = rows(group)
        own = row["windowcount"]
        cells = ["%s values, %s (%s)" % (format(group["n"], ","),
                                          INPUT_NAMES[group["input"]],
                                          run.size_text(group["bytes"])),
                 ms(own["median_ms"]) + " ms", ms(own["p90_ms"]) + " ms",
                 ms(row[run.ONE]["median_ms"]) + " ms",
                 ms(row["floor"]["median_ms"]) + " ms",
                 ratio(own["median_ms"] / row["floor"]["median_ms"])]
        cells += [ms(row[b]["median_ms"]) + " ms" if b in row else ""
                  for b in ("fread_baseline", "scanf_baseline",
                            "iostream_baseline")]
        cells.append("%.1f MiB" % (own["peak_rss_kib"] / 1024))
        out.append("| " + " | ".join(cells) + " |")
    out += ["", wrap("From %s." % source_text(r)).rstrip("\n")]
    for other in others:
        table = all_cpus(other)
        times = [rows(g)["windowcount"]["median_ms"] for g in table["inputs"]]
        out += ["", wrap(
            "Measured on other processors: on %s (%s), with the kernels it "
            "chooses there (scan %s, count %s), the same inputs take %s "
            "(medians; from %s)."
            % (other["processor"]["name"], cpus_text(table),
               other["kernels"]["chosen"]["scan"],
               other["kernels"]["chosen"]["count"],
               span(times, " ms", rows(table["inputs"][0])["windowcount"]),
               source_text(other))).rstrip("\n")]
    return "\n".join(out) + "\n"


def render_table(r, table):
    """One run's table on one set of CPUs: every program, each input's
    median (90th percentile) and its ratio to the own choice."""
    groups = table["inputs"]
    head = ["program", "scan/count"]
    for g in groups:
        head += ["%s ms" % g["label"], "x own choice"]
    out = ["| " + " | ".join(head) + " |",
           "|---|---|" + "---:|---:|" * len(groups)]
    names = []
    for g in groups:
        names += [row["name"] for row in g["rows"] if row["name"] not in names]
    for name in names:
        row = next(rows(g)[name] for g in groups if name in rows(g))
        cells = [name, kernels_text(row)]
        for g in groups:
            row, own = rows(g).get(name), rows(g)["windowcount"]
            if row is None:
                cells += ["", ""]
            elif row.get("times_ms"):
                cells.append("%s (%s)" % (ms(row["median_ms"]), ms(row["p90_ms"])))
                cells.append("" if name == "windowcount" else
                             "%.2f (%.2f-%.2f)" % paired(row["times_ms"],
                                                        own["times_ms"]))
            else:
                cells.append(ms(row["median_ms"], row))
                cells.append("" if name == "windowcount" else
                             "%.2f" % (row["median_ms"] / own["median_ms"]))
        out.append("| " + " | ".join(cells) + " |")
    return out


def render_current(processors):
    """bench/README.md's tables, one processor after another."""
    out = []
    for name, r in processors.items():
        kernels = r["kernels"]
        out += ["### %s" % name, "",
                wrap("%d CPUs, %s. Scans this processor runs: %s; counts: "
                     "%s; own choice %s/%s. From %s."
                     % (r["cpu_count"], r["system"], " ".join(kernels["scans"]),
                        " ".join(kernels["counts"]), kernels["chosen"]["scan"],
                        kernels["chosen"]["count"], source_text(r))).rstrip("\n")]
        levels = [row for row in all_cpus(r)["inputs"][0]["rows"]
                  if row["name"].startswith("forced ") and row.get("times_ms")]
        if levels:
            costs = []
            for level in levels:
                ratios = [paired(rows(g)[level["name"]]["times_ms"],
                                 rows(g)["windowcount"]["times_ms"])[0]
                          for g in all_cpus(r)["inputs"]]
                costs.append("%s/%s %s" % (level["scan"], level["count"],
                                           span(ratios)))
            out += ["", wrap("Each level forced, on all CPUs, over the own "
                             "choice's time (the paired medians of the "
                             "inputs): %s." % "; ".join(costs)).rstrip("\n")]
        for table in r["tables"]:
            out += ["", "%s, load average %.1f:" % (
                cpus_text(table)[0].upper() + cpus_text(table)[1:],
                table["load_average_start"][0])
                if table.get("load_average_start") else
                cpus_text(table)[0].upper() + cpus_text(table)[1:] + ":",
                ""]
            out += render_table(r, table)
        out.append("")
    return "\n".join(out)


def render_large(processors):
    """bench/README.md's tables of the large inputs, one processor after
    another: an input a row, the floor's and the own choice's times, and
    every other row's time over the own choice's (paired medians)."""
    out = []
    for name, r in processors.items():
        table = all_cpus(r)
        others = [row["name"] for row in table["inputs"][0]["rows"]
                  if row["name"] not in ("floor", "windowcount")]
        out += ["### %s, large inputs" % name, "",
                wrap("%s, %s; own choice %s/%s. From %s. The columns after "
                     "GB/s (the input's size over the own choice's median) "
                     "are each row's time over the own choice's, the "
                     "median of the turns." % (
                         cpus_text(table)[0].upper() + cpus_text(table)[1:],
                         r["system"], r["kernels"]["chosen"]["scan"],
                         r["kernels"]["chosen"]["count"],
                         source_text(r))).rstrip("\n"), "",
                "| input | floor ms | own choice ms (p90) | x floor | GB/s | "
                + " | ".join(o.replace("forced ", "") for o in others) + " |",
                "|---|" + "---:|" * (4 + len(others))]
        for g in table["inputs"]:
            row = rows(g)
            own, floor = row["windowcount"], row["floor"]
            cells = [g["label"], ms(floor["median_ms"]),
                     "%s (%s)" % (ms(own["median_ms"]), ms(own["p90_ms"])),
                     ratio(own["median_ms"] / floor["median_ms"]),
                     "%.2f" % (g["bytes"] / own["median_ms"] / 1e6)]
            cells += ["%.2f" % paired(row[o]["times_ms"], own["times_ms"])[0]
                      if o in row else "" for o in others]
            out.append("| " + " | ".join(cells) + " |")
        out.append("")
    return "\n".join(out)


def blocks(results):
    """{block name: its text} from the results files."""
    main = newest(results)
    if main is None:
        return {}
    processors = by_processor(results)
    others = [r for name, r in processors.items()
              if name != main["processor"]["name"]]
    rendered = {"intro": render_intro(main),
                "speed": render_speed(main, others),
                "current": render_current(processors)}
    large = by_processor(results, large=True)
    if large:
        rendered["large"] = render_large(large)
    return rendered


def chart(results):
    """The SVG of the newest run on all CPUs, or None."""
    main = newest(results)
    if main is None:
        return None
    table = all_cpus(main)
    names = [row["name"] for row in table["inputs"][0]["rows"]
             if not row["name"][0].isdigit() or row["name"] == run.ONE]
    data = [(g["label"], {n: rows(g)[n]["median_ms"] for n in names})
            for g in table["inputs"]]
    return run.svg_text(data, names, "%s, all CPUs: medians of %d runs"
                        % (main["processor"]["name"], main["runs"]))


def fill(text, rendered):
    """`text` with each marked block's contents replaced by its rendering."""
    def one(match):
        name = match.group(2)
        return match.group(1) + rendered.get(name, match.group(3)) + match.group(4)
    return BLOCK.sub(one, text)


def outside_figures(text):
    """[(line number, figure)] for each figure outside the marked blocks,
    code and HTML comments of a Markdown text."""
    found = []
    text = BLOCK.sub(lambda m: "\n" * m.group(0).count("\n"), text)
    text = re.sub(r"<!--.*?-->", lambda m: "\n" * m.group(0).count("\n"), text,
                  flags=re.S)
    text = re.sub(r"```.*?```", lambda m: "\n" * m.group(0).count("\n"), text,
                  flags=re.S)
    for number, line in enumerate(text.split("\n"), 1):
        if line.startswith("    "):
            continue
        line = re.sub(r"`[^`]*`", "", re.sub(r"\]\([^)]*\)", "]", line))
        found += [(number, f) for f in FIGURE.findall(line)]
    return found


def check(results, documents, svg_path):
    """The problems, each a line: stale blocks or chart, figures outside the
    blocks."""
    problems = []
    rendered = blocks(results)
    for path in documents:
        with open(path) as source:
            text = source.read()
        names = [m.group(2) for m in BLOCK.finditer(text)]
        for name in names:
            if name not in rendered:
                problems.append("%s: block %r: no recorded results render it"
                                % (path, name))
        if fill(text, rendered) != text:
            for m in BLOCK.finditer(text):
                if rendered.get(m.group(2), m.group(3)) != m.group(3):
                    problems.append(
                        "%s:%d: block %r differs from what bench/results/ "
                        "gives (hand-edited, or not rendered since the last "
                        "results file): run bench/report.py"
                        % (path, text[:m.start()].count("\n") + 1, m.group(2)))
        for number, figure in outside_figures(text):
            problems.append(
                "%s:%d: %r is a figure outside the blocks that bench/report.py "
                "renders from bench/results/: render it, or move it to "
                "bench/history.md, the record of past runs" % (path, number,
                                                               figure))
    svg = chart(results)
    if svg is not None:
        current = ""
        if os.path.exists(svg_path):
            with open(svg_path) as source:
                current = source.read()
        if current != svg:
            problems.append("%s differs from the newest results file's chart: "
                            "run bench/report.py" % svg_path)
    return problems


def main():
    results = load()
    if sys.argv[1:] == ["--check"]:
        problems = check(results, DOCUMENTS, SVG)
        for problem in problems:
            print(problem, file=sys.stderr)
        sys.exit(1 if problems else 0)
    if sys.argv[1:]:
        sys.exit(__doc__)
    rendered = blocks(results)
    if not rendered:
        sys.exit("report.py: no results file in %s was written by "
                 "`bench/run.py --record`" % RESULTS)
    for path in DOCUMENTS:
        with open(path) as source:
            text = source.read()
        with open(path, "w") as out:
            out.write(fill(text, rendered))
    with open(SVG, "w") as out:
        out.write(chart(results))
    print("report.py: rendered %s and %s from %s"
          % (", ".join(os.path.relpath(p, ROOT) for p in DOCUMENTS),
             os.path.relpath(SVG, ROOT), newest(results)["file"]))


if __name__ == "__main__":
    main()

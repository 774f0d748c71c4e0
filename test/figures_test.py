#!/usr/bin/env python3
"""Every speed figure of README.md and bench/README.md comes from a results
file in bench/results/: the blocks that bench/report.py renders match those
files, no figure stands outside them, and each results file's medians and
90th percentiles are those of its runs. The rows below show that a figure
edited by hand, or added outside the blocks, fails the check."""

import os
import re
import shutil
import statistics
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "bench"))
import report  # noqa: E402
import run  # noqa: E402


class Figures(unittest.TestCase):
    def setUp(self):
        self.results = report.load()
        self.folder = tempfile.mkdtemp()

    def tearDown(self):
        shutil.rmtree(self.folder)

    def copies(self):
        """Copies of the two documents and the chart, to change."""
        paths = []
        for k, path in enumerate(report.DOCUMENTS):
            paths.append(os.path.join(self.folder, "%d.md" % k))
            shutil.copy(path, paths[-1])
        svg = os.path.join(self.folder, "results.svg")
        shutil.copy(report.SVG, svg)
        return paths, svg

    def test_documents_match_the_results(self):
        self.assertTrue(report.newest(self.results),
                        "no results file of bench/run.py --record")
        self.assertEqual(
            report.check(self.results, report.DOCUMENTS, report.SVG), [])

    def test_a_figure_edited_by_hand_fails(self):
        documents, svg = self.copies()
        for path in documents:
            with open(path) as source:
                text = source.read()
            block = report.BLOCK.search(text)
            figure = re.search(r"\d+\.\d\d(?!\d)", block.group(3))
            edited = "%.2f" % (float(figure.group(0)) + 0.01)
            at = block.start(3) + figure.start()
            with open(path, "w") as out:
                out.write(text[:at] + edited + text[at + len(figure.group(0)):])
            problems = report.check(self.results, [path], svg)
            self.assertEqual(len(problems), 1, problems)
            self.assertIn("block %r differs" % block.group(2), problems[0])

    def test_a_chart_edited_by_hand_fails(self):
        _, svg = self.copies()
        with open(svg, "a") as out:
            out.write("<!-- -->\n")
        self.assertEqual(len(report.check(self.results, [], svg)), 1)

    def test_figures_outside_the_blocks(self):
        # (text added after the blocks, the figures the check finds in it)
        rows = [
            ("It takes 5 ms.", ["5 ms"]),
            ("a million in 10.55 ms, 1.2 s in all", ["10.55 ms", "1.2 s"]),
            ("3.5x as fast, or 12.6 times", ["3.5x", "12.6 times"]),
            ("2 to 5% less time", ["5%"]),
            ("then fuzzing for 60 seconds", ["60 seconds"]),
            ("at 629 MB/s and 10.9 GB/s", ["629 MB/s", "10.9 GB/s"]),
            ("`sleep 2` and `(printf 5 ms)`", []),
            ("11 MB of text, 64 KiB a read, 0x10, 2^31-1 values", []),
            ("[the table](bench/README.md#a-2-s-run)", []),
            ("<!-- 3 ms, a note -->", []),
            ("    windowcount --threads 4 # 4 s", []),
        ]
        for text, figures in rows:
            with self.subTest(text=text):
                found = report.outside_figures("# x\n\n" + text + "\n")
                self.assertEqual([f for _, f in found], figures)

    def test_a_figure_added_by_hand_fails(self):
        documents, svg = self.copies()
        with open(documents[0], "a") as out:
            out.write("\nOn a million values it takes 4.20 ms.\n")
        problems = report.check(self.results, documents, svg)
        self.assertEqual(len(problems), 1, problems)
        self.assertIn("'4.20 ms' is a figure outside the blocks", problems[0])

    def test_a_large_run_renders_only_its_own_block(self):
        """A newer run of the large inputs leaves the million-value figures
        to the newest run of those."""
        main = report.newest(self.results)
        large = dict(main, large=True, date="9999-12-31T00:00:00Z",
                     file="large.json")
        both = self.results + [large]
        self.assertIs(report.newest(both), main)
        rendered = report.blocks(both)
        self.assertEqual(
            {k: v for k, v in rendered.items() if k != "large"},
            {k: v for k, v in report.blocks(self.results).items()
             if k != "large"})
        self.assertIn("large.json", rendered["large"])

    def test_results_files_hold_their_runs(self):
        """A median or percentile edited in a results file fails too: each
        is recomputed from the row's runs."""
        for r in self.results:
            for table in r["tables"]:
                for group in table["inputs"]:
                    for row in group["rows"]:
                        if "times_ms" not in row:
                            self.assertIn("transcribed", r, r["file"])
                            continue
                        where = (r["file"], group["input"], row["name"])
                        self.assertEqual(len(row["times_ms"]), r["runs"], where)
                        self.assertAlmostEqual(
                            row["median_ms"],
                            statistics.median(row["times_ms"]), 3, where)
                        self.assertAlmostEqual(
                            row["p90_ms"],
                            run.percentile(row["times_ms"], 90), 3, where)


if __name__ == "__main__":
    unittest.main()

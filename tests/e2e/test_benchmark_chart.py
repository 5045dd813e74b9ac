"""The benchmark's chart: a small run draws a valid SVG with a line for every contender that ran,
and leaves nothing behind."""

import os
import re
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

from harness import BINARY, WINDOWS

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "bench"))
import plot  # noqa: E402

SVG = "{http://www.w3.org/2000/svg}"


@unittest.skipIf(WINDOWS, "the benchmark times the Linux build")
@unittest.skipUnless(plot.load_matplotlib(), "matplotlib is needed for the chart (Debian: python3-matplotlib)")
class BenchmarkChart(unittest.TestCase):

    def test_a_small_run_draws_a_line_for_every_contender(self):
        with tempfile.TemporaryDirectory() as temporary, tempfile.TemporaryDirectory() as outside:
            chart = os.path.join(outside, "x.svg")
            result = subprocess.run([sys.executable, os.path.join(ROOT, "bench", "benchmark.py"), "--tool", BINARY,
                                     "--sizes", "10000", "--runs", "1", "--archive", "none", "--no-library-pair",
                                     "--windows-tool", "none", "--unstripped", "none", "--plot", chart],
                                    capture_output=True, text=True, timeout=600,
                                    env=dict(os.environ, TMPDIR=temporary))
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertEqual(os.listdir(temporary), [])
            self.assertEqual(os.listdir(outside), ["x.svg"])
            # The contenders that ran, as the table names them under the case's line.
            table = result.stdout.split("\n10,000 ", 1)[1].split("\n10,000:", 1)[0]
            ran = re.findall(r"^ {20,}(\S.*?) +\d+\.\d+s ", table, re.MULTILINE)
            self.assertIn("twinscan", ran)
            self.assertIn("least work", ran)
            drawn = {element.get("id") for element in ElementTree.parse(chart).iter(SVG + "g")}
            for label in ran:
                self.assertIn(plot.contender_id(label), drawn, label)


if __name__ == "__main__":
    unittest.main()

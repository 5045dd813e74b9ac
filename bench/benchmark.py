#!/usr/bin/env python3
"""Times twinscan against the floor (cat) and the usual alternatives (readelf and nm pipelines).

    benchmark.py [--tool build/twinscan] [--sizes 10000,100000,1000000] [--runs 5] [--workdir DIR]

For each size N it generates an ELF file with about N global functions (generate_elf.py), runs
every command --runs times, checks each report against the expected one, and prints the median
time and the peak memory of each, with the ratios to cat and to the pipelines, and the growth
from each size to the next. It prints figures only: no time makes it fail. It fails only when a
command gives a wrong report, since a fast wrong answer is worth nothing.
"""

import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
READELF = "powerpc-linux-gnu-readelf"
NM = "powerpc-linux-gnu-nm"

# Both pipelines print the same report as twinscan: gathered names in symbol-table order, each one
# whose lowercase form followed by "32" is also gathered.
TWINS_AWK = ('{ names[++count] = NAME; folded[tolower(NAME)] = 1 } '
             'END { for (i = 1; i <= count; i++) if ((tolower(names[i]) "32") in folded) print names[i] }')
READELF_PIPELINE = READELF + " -sW {file} | awk '$4 == \"FUNC\" && $5 == \"GLOBAL\" " + TWINS_AWK.replace("NAME", "$8") + "'"
NM_PIPELINE = NM + " -p {file} | awk '$2 == \"T\" " + TWINS_AWK.replace("NAME", "$3") + "'"


def commands(tool, image):
    """(label, argv, whether it prints a report) for each contender; standard input is /dev/null."""
    return [
        ("twinscan", [tool, image], True),
        ("cat (floor)", ["cat", image], False),
        ("readelf | awk", ["sh", "-c", READELF_PIPELINE.replace("{file}", image)], True),
        ("nm | awk", ["sh", "-c", NM_PIPELINE.replace("{file}", image)], True),
    ]


def generate(size, workdir):
    image = os.path.join(workdir, "functions-%d.elf" % size)
    expected = os.path.join(workdir, "functions-%d.expected" % size)
    generator = os.path.join(HERE, "generate_elf.py")
    up_to_date = all(os.path.exists(path) and os.path.getmtime(path) >= os.path.getmtime(generator)
                     for path in (image, expected))
    if not up_to_date:
        subprocess.run([sys.executable, generator, str(size), image, expected], check=True)
    return image, expected


def run_once(argv, output, errors):
    """Wall time in seconds, peak resident memory in bytes, and standard output of one run.

    GNU time measures the peak: the largest resident set of the command and the children it
    waited for. It starts the command itself, so the time includes one small extra process."""
    for stream in (output, errors):
        stream.seek(0)
        stream.truncate()
    with tempfile.NamedTemporaryFile(mode="r") as peak_file:
        started = time.perf_counter()
        status = subprocess.call(["/usr/bin/time", "-f", "%M", "-o", peak_file.name] + argv,
                                 stdin=subprocess.DEVNULL, stdout=output, stderr=errors)
        elapsed = time.perf_counter() - started
        peak_kb = int(peak_file.read().split()[-1])
    if status != 0:
        errors.seek(0)
        sys.exit("failed (status %d): %s\n%s" % (status, " ".join(argv), errors.read().decode(errors="replace")))
    output.seek(0)
    return elapsed, peak_kb * 1024, output.read()


def report_lines(output):
    return [line.rstrip(b"\r") for line in output.splitlines()]


def measure(size, tool, runs, workdir):
    image, expected_path = generate(size, workdir)
    with open(expected_path, "rb") as expected_file:
        expected = report_lines(expected_file.read())
    results = {}
    with tempfile.TemporaryFile() as output, tempfile.TemporaryFile() as errors:
        for label, argv, prints_report in commands(tool, image):
            times, peaks = [], []
            for _ in range(runs):
                elapsed, peak, printed = run_once(argv, output, errors)
                if prints_report and report_lines(printed) != expected:
                    sys.exit("wrong report from %s on %d functions" % (label, size))
                times.append(elapsed)
                peaks.append(peak)
            results[label] = (statistics.median(times), max(peaks))
    return os.path.getsize(image), len(expected), results


def print_table(measurements, tool, runs):
    print("Medians of %d runs; every report checked against the expected one." % runs)
    print("%-10s %-14s %10s %10s %9s %9s %12s" % ("functions", "command", "time", "peak MB", "x cat", "x file",
                                                  "vs twinscan"))
    for size, (file_size, lines, results) in measurements.items():
        floor = results["cat (floor)"][0]
        ours = results["twinscan"][0]
        print("%-10s (file %.1f MB, %d report lines)" % (format(size, ","), file_size / 1e6, lines))
        for label, (seconds, peak) in results.items():
            print("%-10s %-14s %9.4fs %10.1f %9.1f %9.2f %11.1fx" % (
                "", label, seconds, peak / 1e6, seconds / floor, peak / file_size, seconds / ours))
    sizes = list(measurements)
    for smaller, larger in zip(sizes, sizes[1:]):
        print("growth from %s to %s functions:" % (format(smaller, ","), format(larger, ",")), ", ".join(
            "%s %.1fx" % (label, measurements[larger][2][label][0] / measurements[smaller][2][label][0])
            for label in measurements[smaller][2]))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--tool", default=os.path.join(HERE, "..", "build", "twinscan"))
    parser.add_argument("--sizes", default="10000,100000,1000000")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--workdir", default=os.path.join(tempfile.gettempdir(), "twinscan-bench"))
    arguments = parser.parse_args()
    for program in (READELF, NM, "awk", "cat", "/usr/bin/time"):
        if shutil.which(program) is None:
            sys.exit("%s is missing: run bench/install-tools.sh" % program)
    os.makedirs(arguments.workdir, exist_ok=True)
    tool = os.path.abspath(arguments.tool)
    sizes = [int(size) for size in re.split(r"[,\s]+", arguments.sizes.strip())]
    measurements = {size: measure(size, tool, arguments.runs, arguments.workdir) for size in sizes}
    print_table(measurements, tool, arguments.runs)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Times twinscan against the floor (cat) and the usual alternatives (readelf, llvm-readelf and nm
pipelines).

    benchmark.py [--tool build/twinscan] [--sizes 10000,100000,1000000] [--runs 5] [--workdir DIR]
                 [--debug-sizes 100000,1000000] [--debug-bytes 400000000] [--le64-sizes 1000000]

For each size N it generates an ELF file with about N global functions (generate_elf.py). For each
debug size it generates the same symbols once more with a section of --debug-bytes incompressible
bytes beside them, as an unstripped build carries, and times that file twice: warm, with the file
in the page cache, and cold, with the file's own pages dropped from the page cache before each run
(posix_fadvise; nothing machine-wide). Every command runs --runs times; each report is checked
against the expected one. It prints the median time and the peak memory of each, with the ratios
to cat, to the file size, to the symbol data (symbol table and string table) and to twinscan, and
the growth from each size to the next. The files are 32-bit big-endian (PowerPC), compared with
the PowerPC binutils; for each --le64-sizes size a 64-bit little-endian (x86-64) file with the
same symbols is timed as well, against the host's own readelf and nm. It prints figures only: no time makes it fail. It fails only
when a command gives a wrong report, since a fast wrong answer is worth nothing.
"""

import argparse
import os
import re
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
READELF = "powerpc-linux-gnu-readelf"
LLVM_READELF = "llvm-readelf"
NM = "powerpc-linux-gnu-nm"
# The host's binutils read 64-bit little-endian files.
HOST_READELF = "readelf"
HOST_NM = "nm"

# The pipelines print the same report as twinscan: gathered names in symbol-table order, each one
# whose lowercase form followed by "32" is also gathered.
TWINS_AWK = ('{ names[++count] = NAME; folded[tolower(NAME)] = 1 } '
             'END { for (i = 1; i <= count; i++) if ((tolower(names[i]) "32") in folded) print names[i] }')
READELF_AWK = "awk '$4 == \"FUNC\" && $5 == \"GLOBAL\" " + TWINS_AWK.replace("NAME", "$8") + "'"
NM_AWK = "awk '$2 == \"T\" " + TWINS_AWK.replace("NAME", "$3") + "'"


def commands(tool, image, kind="32be", baseline=None):
    """(label, argv, whether it prints a report) for each contender; standard input is /dev/null.
    A baseline is another build of twinscan, timed beside it (before and after a change)."""
    readelf, nm = (HOST_READELF, HOST_NM) if kind == "64le" else (READELF, NM)
    return [
        ("twinscan", [tool, image], True),
        *([("twinscan baseline", [baseline, image], True)] if baseline else []),
        ("cat (floor)", ["cat", image], False),
        ("readelf | awk", ["sh", "-c", readelf + " -sW " + image + " | " + READELF_AWK], True),
        ("llvm-readelf | awk", ["sh", "-c", LLVM_READELF + " -sW " + image + " | " + READELF_AWK], True),
        ("nm | awk", ["sh", "-c", nm + " -p " + image + " | " + NM_AWK], True),
    ]


def drop_from_page_cache(path):
    """Drops this one file's pages from the page cache, so that the next run reads it from disk."""
    fd = os.open(path, os.O_RDONLY)
    try:
        os.fdatasync(fd)
        os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
    finally:
        os.close(fd)


def generate(size, workdir, debug_bytes=0, kind="32be"):
    suffix = ("-debug-%d" % debug_bytes if debug_bytes else "") + ("-" + kind if kind != "32be" else "")
    image = os.path.join(workdir, "functions-%d%s.elf" % (size, suffix))
    expected = os.path.join(workdir, "functions-%d%s.expected" % (size, suffix))
    generator = os.path.join(HERE, "generate_elf.py")
    up_to_date = all(os.path.exists(path) and os.path.getmtime(path) >= os.path.getmtime(generator)
                     for path in (image, expected))
    if not up_to_date:
        extra = (["--debug-bytes", str(debug_bytes)] if debug_bytes else []) + ["--kind", kind]
        subprocess.run([sys.executable, generator, str(size), image, expected] + extra, check=True)
        # Pages written by the generator sit in the cache in other shapes than pages read, and would
        # make every warm figure depend on how the file was written.
        drop_from_page_cache(image)
    return image, expected


def symbol_data_bytes(image):
    """The size of the symbol table and of the string table its sh_link names."""
    with open(image, "rb") as file:
        header = file.read(64)
        is64, order = header[4] == 2, ">" if header[5] == 2 else "<"
        if is64:
            shoff, = struct.unpack_from(order + "Q", header, 0x28)
            shentsize, shnum = struct.unpack_from(order + "HH", header, 0x3A)
            section_format, size_field, link_field = order + "IIQQQQIIQQ", 5, 6
        else:
            shoff, = struct.unpack_from(order + "I", header, 32)
            shentsize, shnum = struct.unpack_from(order + "HH", header, 46)
            section_format, size_field, link_field = order + "IIIIIIIIII", 5, 6
        file.seek(shoff)
        table = file.read(shentsize * shnum)
    sections = [struct.unpack_from(section_format, table, index * shentsize) for index in range(shnum)]
    for section in sections:
        if section[1] == 2:
            return section[size_field] + sections[section[link_field]][size_field]
    return 0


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


def measure(image, expected_path, tool, runs, cold, kind="32be", baseline=None):
    with open(expected_path, "rb") as expected_file:
        expected = report_lines(expected_file.read())
    results = {}
    with tempfile.TemporaryFile() as output, tempfile.TemporaryFile() as errors:
        for label, argv, prints_report in commands(tool, image, kind, baseline):
            times, peaks = [], []
            if not cold:
                run_once(argv, output, errors)  # brings the file into the page cache
            for _ in range(runs):
                if cold:
                    drop_from_page_cache(image)
                elapsed, peak, printed = run_once(argv, output, errors)
                if prints_report and report_lines(printed) != expected:
                    sys.exit("wrong report from %s on %s" % (label, os.path.basename(image)))
                times.append(elapsed)
                peaks.append(peak)
            results[label] = (statistics.median(times), max(peaks))
    return {"file": os.path.getsize(image), "symbols": symbol_data_bytes(image), "lines": len(expected),
            "results": results}


def print_table(cases, runs):
    print("Medians of %d runs; every report checked against the expected one." % runs)
    print("%-24s %-19s %9s %8s %7s %7s %8s %8s" % ("case", "command", "time", "peak MB", "x cat", "x file",
                                                   "x symbols", "vs twinscan"))
    for name, case in cases.items():
        results = case["results"]
        floor = results["cat (floor)"][0]
        ours = results["twinscan"][0]
        print("%-24s (file %.1f MB, symbol data %.1f MB, %d report lines)" % (
            name, case["file"] / 1e6, case["symbols"] / 1e6, case["lines"]))
        for label, (seconds, peak) in results.items():
            print("%-24s %-19s %8.4fs %8.1f %7.1f %7.2f %8.2f %10.1fx" % (
                "", label, seconds, peak / 1e6, seconds / floor, peak / case["file"], peak / case["symbols"],
                seconds / ours))


def print_growth(cases, sizes):
    for smaller, larger in zip(sizes, sizes[1:]):
        small, large = cases[format(smaller, ",")]["results"], cases[format(larger, ",")]["results"]
        print("growth from %s to %s functions:" % (format(smaller, ","), format(larger, ",")), ", ".join(
            "%s %.1fx" % (label, large[label][0] / small[label][0]) for label in small))


def empty_process_peak(tool):
    """Peak memory of twinscan when it reads no file: the floor under every figure of its own."""
    with tempfile.TemporaryFile() as output, tempfile.TemporaryFile() as errors:
        return min(run_once([tool], output, errors)[1] for _ in range(3))


def print_debug_cost(cases, debug_sizes, floor):
    print("twinscan reading no file: peak %.1f MB" % (floor / 1e6))
    for size in debug_sizes:
        plain = cases.get(format(size, ","))
        if plain is None:
            continue
        for state in ("warm", "cold"):
            debug = cases["%s + debug, %s" % (format(size, ","), state)]
            time_ratio = debug["results"]["twinscan"][0] / plain["results"]["twinscan"][0]
            memory_ratio = (debug["results"]["twinscan"][1] - floor) / debug["symbols"]
            print("%s functions with the debug section, %s: twinscan %.2fx the time without it; peak memory "
                  "above that floor %.2fx the symbol data" % (format(size, ","), state, time_ratio, memory_ratio))


def sizes_option(text):
    return [int(size) for size in re.split(r"[,\s]+", text.strip()) if size]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--tool", default=os.path.join(HERE, "..", "build", "twinscan"))
    parser.add_argument("--sizes", default="10000,100000,1000000")
    parser.add_argument("--debug-sizes", default="100000,1000000")
    parser.add_argument("--debug-bytes", type=int, default=400_000_000)
    parser.add_argument("--le64-sizes", default="1000000")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--baseline", help="another twinscan build to time beside --tool")
    parser.add_argument("--workdir", default=os.path.join(tempfile.gettempdir(), "twinscan-bench"))
    arguments = parser.parse_args()
    for program in (READELF, LLVM_READELF, NM, HOST_READELF, HOST_NM, "awk", "cat", "/usr/bin/time"):
        if shutil.which(program) is None:
            sys.exit("%s is missing: run bench/install-tools.sh" % program)
    os.makedirs(arguments.workdir, exist_ok=True)
    tool = os.path.abspath(arguments.tool)
    baseline = os.path.abspath(arguments.baseline) if arguments.baseline else None
    sizes = sizes_option(arguments.sizes)
    debug_sizes = sizes_option(arguments.debug_sizes)
    le64_sizes = sizes_option(arguments.le64_sizes)
    cases = {}
    for size in sorted(set(sizes) | set(debug_sizes) | set(le64_sizes)):
        if size in sizes:
            image, expected = generate(size, arguments.workdir)
            cases[format(size, ",")] = measure(image, expected, tool, arguments.runs, cold=False,
                                             baseline=baseline)
        if size in debug_sizes:
            image, expected = generate(size, arguments.workdir, arguments.debug_bytes)
            for state in ("warm", "cold"):
                cases["%s + debug, %s" % (format(size, ","), state)] = measure(image, expected, tool, arguments.runs,
                                                                             cold=state == "cold", baseline=baseline)
        if size in le64_sizes:
            image, expected = generate(size, arguments.workdir, kind="64le")
            cases["%s, 64-bit LE" % format(size, ",")] = measure(image, expected, tool, arguments.runs, cold=False,
                                                                 kind="64le", baseline=baseline)
    print_table(cases, arguments.runs)
    print_growth(cases, sizes)
    print_debug_cost(cases, debug_sizes, empty_process_peak(tool))


if __name__ == "__main__":
    main()

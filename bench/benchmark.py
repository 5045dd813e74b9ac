#!/usr/bin/env python3
"""Times twinscan against the floor (cat) and the usual alternatives (readelf, llvm-readelf and nm
pipelines).

    benchmark.py [--tool build/twinscan] [--sizes 10000,100000,1000000] [--runs 5] [--workdir DIR]
                 [--keep] [--debug-sizes S] [--debug-bytes 400000000] [--le64-sizes S] [--locale-sizes S]
                 [--windows-tool build-windows/TwinScan.exe | none] [--baseline OTHER_BUILD] [--no-peers]
                 [--archive LIBRARY.a | none] [--table-order-sizes S] [--unstripped FUNCTIONS | none]

For each size N it generates an ELF file with about N global functions (generate_elf.py). For each
debug size it generates the same symbols once more with a section of --debug-bytes incompressible
bytes beside them, as an unstripped build carries, and times that file twice: warm, with the file
in the page cache, and cold, with the file's own pages dropped from the page cache before each run
(posix_fadvise; nothing machine-wide). Every command runs --runs times; each report is checked
against the expected one. It prints the median time and the peak memory of each, with the ratios
to cat, to the file size, to the symbol data (symbol table and string table) and to twinscan, and
the growth from each size to the next. The files are 32-bit big-endian (PowerPC), compared with
the PowerPC binutils; for each --le64-sizes size a 64-bit little-endian (x86-64) file with the
same symbols is timed as well, against the host's own readelf and nm. Each --locale-sizes size is
timed under C.UTF-8 and under zh_CN.GB18030 (generated as the tests generate it). Where wine and
TwinScan.exe are there, TwinScan.exe is timed under wine on every size, in a wine prefix of the
benchmark's own whose server stays up meanwhile; its time on the smallest size stands for its
start-up. --baseline times another build beside the tool, for before and after a change. A static
library is timed as well, by default the largest one under /usr/lib that holds more than one
member, against the host's readelf and nm (System V format, which says which symbols are
functions) over all its members; its expected report comes from LLVM's readelf. Two libraries of
the same 40 members, 20 small objects and 20 with 3 MB of debug data, interleaved and grouped,
show whether a library's cost follows its symbol data. For every case it counts, with strace,
how many bytes twinscan reads and in how many calls.

--unstripped times, beside them, a 64-bit file of that many global functions (500,000 by default)
and eight times as many other symbols whose long mangled names fill most of its string table, as an
unstripped C++ program's do: a run's memory must follow the functions, not the table.

The string tables are in hash order, names scattered as linkers write them; each --table-order-sizes
size is timed as well with its names in symbol-table order. Every file is also read by the least
work that prints the same report (bench/floor.cpp, compiled here): the tables read into huge pages,
one pass over the names, one set, one write. It stands beside cat as the floor of what twinscan
does; a line per case gives twinscan's distance to both.

The size options choose what runs: --debug-sizes, --le64-sizes, --locale-sizes and
--table-order-sizes default to their usual sizes (100000 and 1000000; 1000000; 1000000; 1000000)
among those of --sizes. The generated files go
to a fresh temporary folder, removed at the end unless --keep is given, or to --workdir, where they
stay and are used again. A line on standard error says which case runs. It prints figures only: no
time makes it fail. It fails only when a command gives a wrong report, since a fast wrong answer is
worth nothing.
"""

import argparse
import os
import re
import shutil
import signal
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
# nm -f sysv: name | value | class | type | ...; global classes are upper case.
NM_SYSV_AWK = ("awk -F'|' '{ sub(/ +$/, \"\", $1) } $4 ~ /FUNC/ && $3 ~ /[A-Z]/ && $3 !~ /[UVW]/ " +
               TWINS_AWK.replace("NAME", "$1") + "'")


def commands(tool, image, kind="32be", others=(), peers=True, floor=None):
    """(label, argv, whether it prints a report, environment) for each contender; standard input
    is /dev/null. `others` are other runs of twinscan timed beside it, as (label, argv before the
    file, environment): another build (before and after a change), TwinScan.exe under wine, the
    tool in another locale. `floor` is the benchmark's own program that does the least work that
    gives the same report (bench/floor.cpp)."""
    readelf, nm = (HOST_READELF, HOST_NM) if kind in ("64le", "archive") else (READELF, NM)
    # In a real library, nm's "T" also marks symbols of other types in .text: the System V format
    # says which are functions.
    nm_pipeline = (nm + " -p -f sysv " + image + " 2>/dev/null | " + NM_SYSV_AWK if kind == "archive"
                   else nm + " -p " + image + " | " + NM_AWK)
    return [
        ("twinscan", [tool, image], True, None),
        *[(label, [*prefix, image], True, env) for label, prefix, env in others],
        ("cat (floor)", ["cat", image], False, None),
    ] + ([("least work", [floor, image], True, None)] if floor and kind != "archive" else []) + ([] if not peers else [
        ("readelf | awk", ["sh", "-c", readelf + " -sW " + image + " | " + READELF_AWK], True, None),
        ("llvm-readelf | awk", ["sh", "-c", LLVM_READELF + " -sW " + image + " | " + READELF_AWK], True, None),
        ("nm | awk", ["sh", "-c", nm_pipeline], True, None),
    ])


def build_floor(workdir):
    """Compiles the least-work program as the tool is compiled (optimised, C++20); None where no
    compiler is there."""
    compiler = shutil.which("c++") or shutil.which("g++") or shutil.which("clang++")
    if compiler is None:
        return None
    floor = os.path.join(workdir, "least-work")
    subprocess.run([compiler, "-O3", "-std=c++20", os.path.join(HERE, "floor.cpp"), "-o", floor], check=True)
    return floor


def drop_from_page_cache(path):
    """Drops this one file's pages from the page cache, so that the next run reads it from disk."""
    fd = os.open(path, os.O_RDONLY)
    try:
        os.fdatasync(fd)
        os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
    finally:
        os.close(fd)


def generate(size, workdir, debug_bytes=0, kind="32be", strings="hash", others=0):
    suffix = (("-debug-%d" % debug_bytes if debug_bytes else "") + ("-" + kind if kind != "32be" else "") +
              ("-table-order" if strings == "table" else "") + ("-others-%d" % others if others else ""))
    image = os.path.join(workdir, "functions-%d%s.elf" % (size, suffix))
    expected = os.path.join(workdir, "functions-%d%s.expected" % (size, suffix))
    generator = os.path.join(HERE, "generate_elf.py")
    up_to_date = all(os.path.exists(path) and os.path.getmtime(path) >= os.path.getmtime(generator)
                     for path in (image, expected))
    if not up_to_date:
        extra = ((["--debug-bytes", str(debug_bytes)] if debug_bytes else []) + ["--kind", kind, "--strings", strings] +
                 (["--others", str(others)] if others else []))
        subprocess.run([sys.executable, generator, str(size), image, expected] + extra, check=True)
        # Pages written by the generator sit in the cache in other shapes than pages read, and would
        # make every warm figure depend on how the file was written.
        drop_from_page_cache(image)
    return image, expected


def holds_several_elf_members(path):
    """Whether the archive has more than one ELF member, found from its headers alone."""
    found, offset, size = 0, 8, os.path.getsize(path)
    with open(path, "rb") as file:
        while offset + 60 <= size and found < 2:
            file.seek(offset)
            header = file.read(60)
            name, length = header[:16].rstrip(b" "), int(header[48:58].strip() or b"0")
            skip = int(name[3:]) if name.startswith(b"#1/") and name[3:].isdigit() else 0
            file.seek(offset + 60 + skip)
            found += file.read(4) == b"\x7fELF"
            offset += 60 + length + length % 2
    return found >= 2


def largest_static_library():
    """The largest static library of code (more than one ELF member) under /usr/lib, or None."""
    libraries = []
    for root, _, names in os.walk("/usr/lib"):
        for name in names:
            path = os.path.join(root, name)
            if name.endswith(".a") and not os.path.islink(path) and os.path.isfile(path):
                with open(path, "rb") as file:
                    if file.read(8) == b"!<arch>\n":
                        libraries.append((os.path.getsize(path), path))
    return next((path for _, path in sorted(libraries, reverse=True) if holds_several_elf_members(path)), None)


def archive_case(library, workdir):
    """The library, its expected report, made from LLVM's readelf listing of every member, and how
    many global functions its members define."""
    expected = os.path.join(workdir, os.path.basename(library) + ".expected")
    listing = subprocess.run([LLVM_READELF, "-sW", library], capture_output=True, check=True).stdout
    names, in_symtab = [], False
    for line in listing.splitlines():
        if line.startswith(b"File: "):
            in_symtab = False
        elif line.startswith(b"Symbol table"):
            in_symtab = b"'.symtab'" in line
        else:
            fields = line.split()
            if in_symtab and len(fields) >= 8 and fields[3] == b"FUNC" and fields[4] == b"GLOBAL":
                names.append(fields[7])
    folded = {name.lower() for name in names}
    with open(expected, "wb") as file:
        file.write(b"".join(name + b"\n" for name in names if name.lower() + b"32" in folded))
    return library, expected, len(names)


def library_pair(workdir, small=20, large=20, debug_bytes=3_000_000):
    """The same members archived twice: small objects and objects with debug data interleaved, and
    grouped. A library's cost should follow its symbol data, not where its debug data stands."""
    generator = os.path.join(HERE, "generate_elf.py")
    members = []
    for index in range(small + large):
        member = os.path.join(workdir, "member-%02d.o" % index)
        if not os.path.exists(member):
            # x86-64 objects, which the host's nm reads.
            extra = ["--kind", "64le"] + (["--debug-bytes", str(debug_bytes)] if index >= small else [])
            subprocess.run([sys.executable, generator, "300", member, os.devnull, str(1000 + index)] + extra,
                           check=True)
        members.append(member)
    small_members, large_members = members[:small], members[small:]
    orders = {"interleaved": [member for pair in zip(small_members, large_members) for member in pair],
              "grouped": small_members + large_members}
    libraries = {}
    for order, listed in orders.items():
        library = os.path.join(workdir, "members-%s.a" % order)
        if os.path.exists(library):
            os.remove(library)
        subprocess.run(["ar", "rcs", library] + listed, check=True)
        drop_from_page_cache(library)
        libraries[order] = library
    return libraries


def print_library_pair(cases):
    interleaved, grouped = cases.get("library, interleaved"), cases.get("library, grouped")
    if interleaved is None or grouped is None:
        return
    read = ("; it reads %.2fx the bytes" % (interleaved["read"][1] / grouped["read"][1])
            if interleaved["read"] and grouped["read"] else "")
    print("the same members interleaved and grouped: twinscan takes %.2fx the time on the interleaved library%s" % (
        interleaved["results"]["twinscan"][0] / grouped["results"]["twinscan"][0], read))


def symbol_data_bytes(image):
    """The size of the symbol table and of the string table its sh_link names; of an archive's
    members, added up."""
    with open(image, "rb") as file:
        if file.read(8) == b"!<arch>\n":
            return sum(elf_symbol_data_bytes(member) for member in archive_members(file.read()))
        file.seek(0)
        return elf_symbol_data_bytes(file.read())


def archive_members(data):
    """The bytes of each ELF member of an archive (GNU or BSD layout), `data` being what follows the
    magic."""
    members, offset = [], 0
    while offset + 60 <= len(data):
        name, size = data[offset:offset + 16].rstrip(b" "), int(data[offset + 48:offset + 58])
        body = data[offset + 60:offset + 60 + size]
        if name.startswith(b"#1/"):
            body = body[int(name[3:]):]
        if body[:4] == b"\x7fELF":
            members.append(body)
        offset += 60 + size + size % 2
    return members


def elf_symbol_data_bytes(data):
    """The size of an ELF file's symbol table and of the string table its sh_link names."""
    is64, order = data[4] == 2, ">" if data[5] == 2 else "<"
    if is64:
        shoff, = struct.unpack_from(order + "Q", data, 0x28)
        shentsize, shnum = struct.unpack_from(order + "HH", data, 0x3A)
        section_format, size_field, link_field = order + "IIQQQQIIQQ", 5, 6
    else:
        shoff, = struct.unpack_from(order + "I", data, 32)
        shentsize, shnum = struct.unpack_from(order + "HH", data, 46)
        section_format, size_field, link_field = order + "IIIIIIIIII", 5, 6
    table = data[shoff:shoff + shentsize * shnum]
    sections = [struct.unpack_from(section_format, table, index * shentsize) for index in range(shnum)]
    for section in sections:
        if section[1] == 2:
            return section[size_field] + sections[section[link_field]][size_field]
    return 0


def run_once(argv, output, errors, env=None):
    """Wall time in seconds, peak resident memory in bytes, and standard output of one run.

    GNU time measures the peak: the largest resident set of the command and the children it
    waited for. It starts the command itself, so the time includes one small extra process."""
    for stream in (output, errors):
        stream.seek(0)
        stream.truncate()
    with tempfile.NamedTemporaryFile(mode="r") as peak_file:
        started = time.perf_counter()
        status = subprocess.call(["/usr/bin/time", "-f", "%M", "-o", peak_file.name] + argv,
                                 stdin=subprocess.DEVNULL, stdout=output, stderr=errors, env=env)
        elapsed = time.perf_counter() - started
        peak_kb = int(peak_file.read().split()[-1])
    if status != 0:
        errors.seek(0)
        sys.exit("failed (status %d): %s\n%s" % (status, " ".join(argv), errors.read().decode(errors="replace")))
    output.seek(0)
    return elapsed, peak_kb * 1024, output.read()


def bytes_read(argv, env=None):
    """How many read calls twinscan makes and how many bytes they bring in, counted with strace
    (read and pread64 of every thread); None where strace is missing."""
    if shutil.which("strace") is None:
        return None
    with tempfile.NamedTemporaryFile(mode="r") as trace:
        subprocess.run(["strace", "-f", "-qq", "-e", "trace=read,pread64", "-o", trace.name] + argv,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
        results = [int(match) for match in re.findall(r"= (\d+)$", trace.read(), re.MULTILINE)]
    # The dynamic loader's reads of the program's libraries come first and are counted too: they
    # are the same for every case.
    return len(results), sum(results)


def report_lines(output):
    return [line.rstrip(b"\r") for line in output.splitlines()]


def measure(image, expected_path, tool, runs, cold, kind="32be", others=(), peers=True, floor=None, functions=None):
    with open(expected_path, "rb") as expected_file:
        expected = report_lines(expected_file.read())
    results = {}
    with tempfile.TemporaryFile() as output, tempfile.TemporaryFile() as errors:
        for label, argv, prints_report, env in commands(tool, image, kind, others, peers, floor):
            times, peaks = [], []
            if not cold:
                run_once(argv, output, errors, env)  # brings the file into the page cache
            for _ in range(runs):
                if cold:
                    drop_from_page_cache(image)
                elapsed, peak, printed = run_once(argv, output, errors, env)
                if prints_report and report_lines(printed) != expected:
                    sys.exit("wrong report from %s on %s" % (label, os.path.basename(image)))
                times.append(elapsed)
                peaks.append(peak)
            results[label] = (statistics.median(times), max(peaks))
    return {"file": os.path.getsize(image), "symbols": symbol_data_bytes(image), "lines": len(expected),
            "results": results, "read": bytes_read([tool, image]), "functions": functions}


def print_table(cases, runs):
    print("Medians of %d runs; every report checked against the expected one." % runs)
    print("%-24s %-19s %9s %8s %7s %7s %8s %8s" % ("case", "command", "time", "peak MB", "x cat", "x file",
                                                   "x symbols", "vs twinscan"))
    for name, case in cases.items():
        results = case["results"]
        floor = results["cat (floor)"][0]
        ours = results["twinscan"][0]
        read = "" if case["read"] is None else ", twinscan reads %.2f MB in %d calls" % (
            case["read"][1] / 1e6, case["read"][0])
        print("%-24s (file %.1f MB, symbol data %.1f MB, %d report lines%s)" % (
            name, case["file"] / 1e6, case["symbols"] / 1e6, case["lines"], read))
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


def machine_description():
    """The processor and its count, for the chart's caption."""
    model = "unknown processor"
    try:
        with open("/proc/cpuinfo") as cpuinfo:
            model = next((line.split(":", 1)[1].strip() for line in cpuinfo if line.startswith("model name")), model)
    except OSError:
        pass
    return "%s, %d cores" % (model, os.cpu_count() or 1)


def plot_run(cases, path, runs):
    """Draws the run into `path`, or says why it cannot; the table above stands either way."""
    sys.path.insert(0, HERE)
    import plot  # noqa: E402 (bench/plot.py, beside this file)
    caption = "%s; %s; medians of %d run%s" % (machine_description(), time.strftime("%Y-%m-%d"), runs,
                                              "" if runs == 1 else "s")
    if plot.draw(cases, path, caption):
        print("chart written to %s" % path)
    else:
        print("--plot: matplotlib is missing (Debian: python3-matplotlib; bench/install-tools.sh installs it); "
              "the table above is the run", file=sys.stderr)


def sizes_option(text):
    return [int(size) for size in re.split(r"[,\s]+", text.strip()) if size]


class Wine:
    """A wine prefix of the benchmark's own, its server kept up while TwinScan.exe is timed, so
    that no run pays for starting it."""

    def __init__(self, workdir):
        # Wine keeps its server's folder in TMPDIR (wine-XXXXXX): one of the benchmark's own, inside
        # the work folder, so that nothing stays behind in the user's.
        self.temporary = os.path.join(workdir, "wine-tmp")
        os.makedirs(self.temporary, exist_ok=True)
        self.env = dict(os.environ, WINEPREFIX=os.path.join(workdir, "wine"), WINEDEBUG="-all", TMPDIR=self.temporary)
        os.makedirs(self.env["WINEPREFIX"], exist_ok=True)

    def start(self):
        subprocess.run(["wineserver", "-p"], env=self.env, check=True)
        subprocess.run(["wineboot", "--init"], env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def close(self):
        subprocess.run(["wineserver", "-k"], env=self.env, stderr=subprocess.DEVNULL)
        subprocess.run(["wineserver", "-w"], env=self.env, stderr=subprocess.DEVNULL)
        shutil.rmtree(self.temporary, ignore_errors=True)


def locale_environment(workdir, locale):
    """The environment with LC_ALL set to `locale`, found among the locales the tests generate."""
    locales = os.path.join(workdir, "locales")
    if not os.path.isdir(locales):
        subprocess.run(["sh", os.path.join(HERE, "..", "tests", "make_test_locales.sh"), locales], check=True,
                       stdout=subprocess.DEVNULL)
    return dict(os.environ, LC_ALL=locale, LOCPATH=locales)


def print_windows_cost(cases, sizes):
    """TwinScan.exe's time beyond its start-up, and its memory, beside the Linux build's."""
    if not sizes or "TwinScan.exe (wine)" not in cases[format(sizes[0], ",")]["results"]:
        return
    start_up = cases[format(sizes[0], ",")]["results"]["TwinScan.exe (wine)"][0]
    for size in sizes[1:]:
        results = cases[format(size, ",")]["results"]
        exe_time, exe_peak = results["TwinScan.exe (wine)"]
        linux_time, linux_peak = results["twinscan"]
        print("TwinScan.exe under wine, %s functions: %.4fs beyond its time on %s (its start-up), %.2fx the Linux "
              "build's time; peak memory %.2fx the Linux build's" % (
                  format(size, ","), exe_time - start_up, format(sizes[0], ","), (exe_time - start_up) / linux_time,
                  exe_peak / linux_peak))


def print_floor_distance(cases):
    """twinscan beside cat and beside the least work, on every case that timed the least work."""
    for name, case in cases.items():
        results = case["results"]
        if "least work" in results:
            print("%s: twinscan %.2fx cat, %.2fx the least work (which is %.2fx cat)" % (
                name, results["twinscan"][0] / results["cat (floor)"][0],
                results["twinscan"][0] / results["least work"][0],
                results["least work"][0] / results["cat (floor)"][0]))


def print_locale_cost(cases, locale_sizes):
    for size in locale_sizes:
        results = cases[format(size, ",")]["results"]
        print("%s functions under zh_CN.GB18030: %.2fx the time and %.2fx the peak memory under C.UTF-8" % (
            format(size, ","), results["twinscan, GB18030"][0] / results["twinscan, C.UTF-8"][0],
            results["twinscan, GB18030"][1] / results["twinscan, C.UTF-8"][1]))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--tool", default=os.path.join(HERE, "..", "build", "twinscan"))
    parser.add_argument("--sizes", default="10000,100000,1000000",
                        help="sizes to time; the other size options default to those of theirs among these")
    parser.add_argument("--debug-sizes", help="default: 100000,1000000 among --sizes")
    parser.add_argument("--debug-bytes", type=int, default=400_000_000)
    parser.add_argument("--le64-sizes", help="default: 1000000 among --sizes")
    parser.add_argument("--table-order-sizes", help="sizes also timed with the string table in symbol-table "
                        "order; default: 1000000 among --sizes")
    parser.add_argument("--locale-sizes", help="sizes also timed under C.UTF-8 and zh_CN.GB18030; "
                        "default: 1000000 among --sizes")
    parser.add_argument("--windows-tool", default=os.path.join(HERE, "..", "build-windows", "TwinScan.exe"),
                        help="TwinScan.exe, timed under wine beside --tool on every size of --sizes where it and "
                        "wine are there; 'none' leaves it out")
    parser.add_argument("--archive", help="a static library to time (default: the largest under /usr/lib with more "
                        "than one member); 'none' leaves it out")
    parser.add_argument("--no-library-pair", action="store_true", help="leave out the two libraries of the same "
                        "members, small objects and objects with debug data, interleaved and grouped")
    parser.add_argument("--plot", metavar="FILE.svg", help="draw the run as a chart: time against functions, and "
                        "peak memory per byte of symbol data (needs matplotlib)")
    parser.add_argument("--unstripped", default="500000",
                        help="global functions of the unstripped C++ program's case, a 64-bit file whose string table "
                             "is mostly the long names of eight times as many other symbols (local functions, data); "
                             "none leaves it out")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--no-peers", action="store_true", help="time twinscan and cat only, not readelf, "
                        "llvm-readelf and nm")
    parser.add_argument("--baseline", help="another twinscan build to time beside --tool")
    parser.add_argument("--workdir", help="where the generated files go and stay (default: a fresh temporary "
                        "folder, removed at the end)")
    parser.add_argument("--keep", action="store_true", help="keep the default work folder, and say where it is")
    arguments = parser.parse_args()
    # Ctrl+C stops the run and cleans up, also where the shell started it with SIGINT ignored.
    signal.signal(signal.SIGINT, signal.default_int_handler)
    for program in (READELF, LLVM_READELF, NM, HOST_READELF, HOST_NM, "awk", "cat", "/usr/bin/time"):
        if shutil.which(program) is None:
            sys.exit("%s is missing: run bench/install-tools.sh" % program)
    workdir = arguments.workdir or tempfile.mkdtemp(prefix="twinscan-bench-")
    os.makedirs(workdir, exist_ok=True)
    sizes = sizes_option(arguments.sizes)

    def among_sizes(option, default):
        return sizes_option(option) if option is not None else [size for size in default if size in sizes]

    debug_sizes = among_sizes(arguments.debug_sizes, [100000, 1000000])
    le64_sizes = among_sizes(arguments.le64_sizes, [1000000])
    table_order_sizes = among_sizes(arguments.table_order_sizes, [1000000])
    locale_sizes = among_sizes(arguments.locale_sizes, [1000000])
    tool = os.path.abspath(arguments.tool)
    others = [("twinscan baseline", [os.path.abspath(arguments.baseline)], None)] if arguments.baseline else []
    windows_tool = arguments.windows_tool
    wine = None
    try:
        if windows_tool != "none" and os.path.exists(windows_tool) and shutil.which("wine"):
            wine = Wine(workdir)
            wine.start()
        cases = {}

        floor = build_floor(workdir)

        def run_case(name, *args, **options):
            print("timing %s ..." % name, file=sys.stderr, flush=True)
            cases[name] = measure(*args, peers=not arguments.no_peers, floor=floor, **options)

        for size in sorted(set(sizes) | set(debug_sizes) | set(le64_sizes) | set(locale_sizes) |
                           set(table_order_sizes)):
            name = format(size, ",")
            if size in sizes or size in locale_sizes:
                image, expected = generate(size, workdir)
                plain_others = list(others)
                if wine and size in sizes:
                    plain_others.append(("TwinScan.exe (wine)", ["wine", os.path.abspath(windows_tool)], wine.env))
                if size in locale_sizes:
                    plain_others += [("twinscan, C.UTF-8", [tool], locale_environment(workdir, "C.UTF-8")),
                                     ("twinscan, GB18030", [tool], locale_environment(workdir, "zh_CN.GB18030"))]
                run_case(name, image, expected, tool, arguments.runs, cold=False, others=plain_others, functions=size)
            if size in debug_sizes:
                image, expected = generate(size, workdir, arguments.debug_bytes)
                for state in ("warm", "cold"):
                    run_case("%s + debug, %s" % (name, state), image, expected, tool, arguments.runs,
                             cold=state == "cold", others=others, functions=size)
            if size in le64_sizes:
                image, expected = generate(size, workdir, kind="64le")
                run_case("%s, 64-bit LE" % name, image, expected, tool, arguments.runs, cold=False, kind="64le",
                         others=others, functions=size)
            if size in table_order_sizes:
                image, expected = generate(size, workdir, strings="table")
                run_case("%s, table order" % name, image, expected, tool, arguments.runs, cold=False, others=others,
                         functions=size)
        if arguments.unstripped != "none":
            functions = int(arguments.unstripped)
            image, expected = generate(functions, workdir, kind="64le", others=8 * functions)
            run_case("%s + %s others, 64-bit LE" % (format(functions, ","), format(8 * functions, ",")), image,
                     expected, tool, arguments.runs, cold=False, kind="64le", others=others, functions=functions)
        library = arguments.archive if arguments.archive is not None else largest_static_library()
        if library and library != "none":
            image, expected, functions = archive_case(library, workdir)
            archive_others = list(others)
            if wine:
                archive_others.append(("TwinScan.exe (wine)", ["wine", os.path.abspath(windows_tool)], wine.env))
            run_case("library " + os.path.basename(library), image, expected, tool, arguments.runs, cold=False,
                     kind="archive", others=archive_others, functions=functions)
        if not arguments.no_library_pair and shutil.which("ar"):
            for order, library in library_pair(workdir).items():
                image, expected, functions = archive_case(library, workdir)
                run_case("library, " + order, image, expected, tool, arguments.runs, cold=False, kind="archive",
                         others=others, functions=functions)
        print_table(cases, arguments.runs)
        print_floor_distance(cases)
        print_growth(cases, [size for size in sizes if format(size, ",") in cases])
        print_debug_cost(cases, debug_sizes, empty_process_peak(tool))
        print_windows_cost(cases, sizes)
        print_locale_cost(cases, locale_sizes)
        print_library_pair(cases)
        if arguments.plot:
            plot_run(cases, arguments.plot, arguments.runs)
    finally:
        # A second Ctrl+C must not cut the cleaning up short.
        signal.signal(signal.SIGINT, signal.SIG_IGN)
        if wine:
            wine.close()
        if arguments.workdir is None and not arguments.keep:
            shutil.rmtree(workdir, ignore_errors=True)
        elif arguments.workdir is None:
            print("generated files kept in %s" % workdir, file=sys.stderr)


if __name__ == "__main__":
    main()

"""Real ELF files that nobody here wrote: the executables, libraries and objects this machine has
(and the objects inside its static libraries), each run through twinscan and through pyelftools,
an independent reader, which must agree on every one."""

import io
import os
import subprocess
import sys
import tempfile
import unittest

from harness import TIMEOUT, WINDOWS, lines, run

try:
    from elftools.common.exceptions import ELFError
    from elftools.elf.elffile import ELFFile
except ImportError:  # Debian's python3-pyelftools, for an interpreter other than Debian's own
    sys.path.append("/usr/lib/python3/dist-packages")
    try:
        from elftools.common.exceptions import ELFError
        from elftools.elf.elffile import ELFFile
    except ImportError:
        ELFFile = None

# Where the machine keeps ELF files: its own programs and libraries, and what cross toolchains
# installed for other targets.
FOLDERS = ["/usr/bin", "/usr/lib", "/usr/libexec", "/usr/arm-none-eabi", "/usr/aarch64-linux-gnu",
           "/usr/s390x-linux-gnu", "/usr/powerpc-linux-gnu"]
# A fixed sample keeps the run deterministic and short: this many files at most, spread evenly over
# the sorted list of candidates, and as many members of static libraries. Slower builds (under wine,
# or with sanitizers) take a smaller sample, named by TWINSCAN_CORPUS_SAMPLE.
FILES = int(os.environ.get("TWINSCAN_CORPUS_SAMPLE", 40 if WINDOWS else 1500))
MEMBERS = FILES
# Static libraries read whole, as one archive each; every member is read by pyelftools as well.
ARCHIVES = max(FILES // 25, 4)
LARGEST_FILE = 64 << 20  # pyelftools reads in Python; larger files would take minutes


def candidates():
    """ELF files and static libraries under FOLDERS, sorted, links and duplicates left out."""
    elf_files, archives = [], []
    for folder in FOLDERS:
        for root, folders, names in os.walk(folder):
            folders.sort()
            for name in sorted(names):
                path = os.path.join(root, name)
                if os.path.islink(path) or not os.path.isfile(path) or os.path.getsize(path) > LARGEST_FILE:
                    continue
                try:
                    with open(path, "rb") as file:
                        magic = file.read(8)
                except OSError:
                    continue
                if magic[:4] == b"\x7fELF":
                    elf_files.append(path)
                elif magic == b"!<arch>\n":
                    archives.append(path)
    return elf_files, archives


def spread(items, count):
    """At most `count` items taken evenly from the whole list."""
    if len(items) <= count:
        return items
    return [items[index * len(items) // count] for index in range(count)]


def archive_members(path):
    """(name, bytes) of each member of a static library that holds a file (the index and the
    long-name table left out), in archive order: the GNU and the BSD layout."""
    with open(path, "rb") as file:
        data = file.read()
    members, offset, long_names = [], 8, b""
    while offset + 60 <= len(data):
        header = data[offset:offset + 60]
        name, size = header[:16].rstrip(b" "), int(header[48:58].strip() or b"0")
        body = data[offset + 60:offset + 60 + size]
        offset += 60 + size + size % 2
        if name == b"//":
            long_names = body
            continue
        if name in (b"/", b"/SYM64/"):
            continue
        if name.startswith(b"/") and name[1:].isdigit():
            start = int(name[1:])
            name = long_names[start:long_names.index(b"\n", start)]
        elif name.startswith(b"#1/"):
            length = int(name[3:])
            name, body = body[:length].rstrip(b"\0"), body[length:]
        name = name[:-1] if name.endswith(b"/") else name
        if name.startswith(b"__.SYMDEF"):
            continue
        members.append((name.decode(errors="replace"), body))
    return members


def expected_note(data):
    """What twinscan says on standard error of a file without a symbol table, as pyelftools sees it."""
    types = [section["sh_type"] for section in ELFFile(io.BytesIO(data)).iter_sections()]
    if "SHT_SYMTAB" in types:
        return b""
    dynamic = b"; the dynamic symbols (.dynsym) it has instead are not read" if "SHT_DYNSYM" in types else b""
    return b"no symbol table (.symtab), so no names were compared" + dynamic


def function_names(data):
    """The global functions of the first symbol table, their names read from the string table its
    sh_link names, as pyelftools reads them."""
    elf = ELFFile(io.BytesIO(data))
    symtab = next((section for section in elf.iter_sections() if section["sh_type"] == "SHT_SYMTAB"), None)
    if symtab is None:
        return []
    strings = elf.get_section(symtab["sh_link"]).data()
    names = []
    for symbol in symtab.iter_symbols():
        if symbol["st_info"]["bind"] == "STB_GLOBAL" and symbol["st_info"]["type"] == "STT_FUNC":
            start = symbol["st_name"]
            names.append(strings[start:strings.index(b"\0", start)])
    return names


def twins(names):
    """The names whose twin is in the list, twins compared with ASCII letters folded."""
    folded = {name.lower() for name in names}
    return [name for name in names if name.lower() + b"32" in folded]


def expected_report(data):
    """The report computed by pyelftools."""
    return twins(function_names(data))


# pyelftools' failures on a file it cannot read.
PYELFTOOLS_ERRORS = (ELFError, ValueError, KeyError, IndexError, AttributeError, TypeError) if ELFFile else ()


@unittest.skipIf(ELFFile is None, "pyelftools is not installed (Debian: python3-pyelftools)")
class Corpus(unittest.TestCase):
    def test_twinscan_agrees_with_pyelftools_on_the_machines_own_files(self):
        elf_files, archives = candidates()
        samples = [(path, None) for path in spread(elf_files, FILES)]
        members = [(archive, member) for archive in archives for member in archive_members(archive)
                   if member[1][:4] == b"\x7fELF"]
        samples += spread(members, MEMBERS)
        compared, unreadable, kinds, reported = 0, 0, {}, 0
        with tempfile.TemporaryDirectory() as folder:
            for path, member in samples:
                if member is None:
                    with open(path, "rb") as file:
                        data = file.read()
                    target = path
                else:
                    data = member[1]
                    target = os.path.join(folder, "member.o")
                    with open(target, "wb") as file:
                        file.write(data)
                try:
                    expected = expected_report(data)
                    note = expected_note(data)
                except PYELFTOOLS_ERRORS:
                    unreadable += 1  # pyelftools cannot read it: nothing to compare with
                    continue
                result = run([target], stdin=b"\n", timeout=TIMEOUT)
                where = path + ("(" + member[0] + ")" if member else "")
                stderr = b"twinscan: %s: %s\n" % (target.encode(), note) if note else b""
                self.assertEqual((result.stdout, result.stderr, result.returncode), (lines(*expected), stderr, 0), where)
                compared += 1
                reported += bool(expected)
                kind = ("64" if data[4] == 2 else "32") + ("-bit big-endian" if data[5] == 2 else "-bit little-endian")
                kinds[kind] = kinds.get(kind, 0) + 1
        print("\ncorpus: %d files compared (%d with twins), %d that pyelftools cannot read skipped; %s" % (
            compared, reported, unreadable, ", ".join("%s %d" % item for item in sorted(kinds.items()))))
        self.assertGreater(compared, 0)


@unittest.skipIf(ELFFile is None, "pyelftools is not installed (Debian: python3-pyelftools)")
class ArchiveCorpus(unittest.TestCase):
    def test_each_static_library_is_read_as_one_archive(self):
        """One report over all members, which must be what pyelftools finds in the members that
        this test's own reader of the layout takes out of the archive; that reader in turn must
        find the members `ar t` lists."""
        _, archives = candidates()
        compared, members_read, unreadable, refused = 0, 0, 0, 0
        for path in spread(archives, ARCHIVES):
            members = archive_members(path)
            listing = subprocess.run(["ar", "t", path], capture_output=True, check=True).stdout
            self.assertEqual([name for name, _ in members], listing.decode(errors="replace").splitlines(), path)
            result = run([path], stdin=b"\n", timeout=TIMEOUT)
            if any(body[:4] in (b"BC\xc0\xde", b"\xde\xc0\x17\x0b") for _, body in members):
                # LLVM bitcode, which pyelftools does not read: only the run's success is checked.
                self.assertEqual(result.returncode, 0, path)
                refused += 1
                continue
            not_elf = next((name for name, body in members if body[:4] != b"\x7fELF"), None)
            try:
                names = [name for _, body in members if body[:4] == b"\x7fELF" for name in function_names(body)]
            except PYELFTOOLS_ERRORS:
                unreadable += 1
                continue
            self.assertEqual((result.stdout, result.returncode), (lines(*twins(names)), 0), path)
            if not_elf is not None:
                # A member that is no object this tool reads (a Windows object, text) is named in a note.
                self.assertIn(b" member " + not_elf.encode() + b" (at offset", result.stderr, path)
                self.assertRegex(result.stderr, rb"(is no object|are no objects) this tool reads", path)
            compared += 1
            members_read += len(members)
        print("\narchive corpus: %d libraries (%d members) compared, %d holding LLVM bitcode not compared, "
              "%d that pyelftools cannot read skipped" % (compared, members_read, refused, unreadable))
        self.assertGreater(compared, 0)

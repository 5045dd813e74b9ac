"""Static libraries: one report over every ELF member of an `ar` archive, built by the machine's
own archivers from objects of all four kinds of ELF file, and archives that cannot be read."""

import os
import re
import shutil
import subprocess
import unittest

from archive_writer import bsd_archive, gnu_archive
from elf_writer import KINDS, function_image
from harness import BINARY, TIMEOUT, WINDOWS, TempDirTestCase, lines, readelf_report, run

# Twins across members: crc and Scale are defined in one object, CRC32 and scale32 in another.
SOURCES = {
    "crc.c": "int crc(int x) { return x + 1; }\n"
             "int Scale(int x) { return x * 2; }\n"
             "static int helper32(int x) { return x; }\n"
             "int helper(int x) { return helper32(x) + 1; }\n",
    "checksum_routines_crc32.c": "int CRC32(int x) { return x + 3; }\n"
                                 "int scale32(int x) { return x * 4; }\n"
                                 "int lonely32(int x) { return x; }\n",
}
EXPECTED = lines(b"crc", b"Scale")
# One target of each kind: 32-bit big-endian, 32-bit little-endian, 64-bit little-endian and
# 64-bit big-endian.
TARGETS = ["powerpc-linux-gnu", "armv7m-none-eabi", "aarch64-linux-gnu", "s390x-linux-gnu"]


@unittest.skipUnless(shutil.which("clang") and shutil.which("ar"), "clang and ar are needed to build the libraries")
class ToolchainArchives(TempDirTestCase):
    """Libraries that the machine's archivers make from objects that Clang cross-compiles."""

    def setUp(self):
        super().setUp()
        self.objects = {}
        for target in TARGETS:
            for source, text in SOURCES.items():
                source_path = self.write_file(source, text.encode())
                name = source[:-2] + "-" + target + ".o"
                self.objects[target, source] = os.path.join(self.folder, name)
                subprocess.run(["clang", "--target=" + target, "-O1", "-c", source_path, "-o",
                                self.objects[target, source]], check=True, capture_output=True)

    def archive(self, name, archiver, objects):
        path = os.path.join(self.folder, name)
        subprocess.run([*archiver, path, *objects], check=True, capture_output=True, cwd=self.folder)
        return path

    def check_report(self, path, expected=EXPECTED):
        result = run([path], stdin=b"\n")
        self.assertEqual((result.stdout, result.stderr, result.returncode), (expected, b"", 0))
        # LLVM's readelf reads the BSD layout too, where GNU readelf stops at its index.
        self.assertEqual(result.stdout, readelf_report(path, shutil.which("llvm-readelf") or "readelf"))

    def test_every_kind_of_object_and_its_twins_in_another(self):
        for target in TARGETS:
            with self.subTest(target):
                objects = [self.objects[target, source] for source in SOURCES]
                self.check_report(self.archive(target + ".a", ["ar", "rcs"], objects))

    def test_members_of_mixed_kinds_in_every_layout(self):
        # crc from a 32-bit big-endian object, its twin from a 64-bit big-endian one, and the other two
        # kinds between them.
        objects = [self.objects[TARGETS[0], "crc.c"], self.objects[TARGETS[2], "crc.c"],
                   self.objects[TARGETS[3], "checksum_routines_crc32.c"],
                   self.objects[TARGETS[1], "checksum_routines_crc32.c"]]
        archivers = {"ar rcs": ["ar", "rcs"], "ar without an index": ["ar", "rcS"]}
        if shutil.which("llvm-ar"):
            for layout in ("gnu", "bsd", "darwin"):
                archivers["llvm-ar " + layout] = ["llvm-ar", "rcs", "--format=" + layout]
        for name, archiver in archivers.items():
            with self.subTest(name):
                path = self.archive(name.replace(" ", "-") + ".a", archiver, objects)
                # A function defined in two members is listed once for each.
                self.check_report(path, lines(b"crc", b"Scale", b"crc", b"Scale"))

    def test_a_thin_archive_is_refused(self):
        path = self.archive("thin.a", ["ar", "rcs", "--thin"], [self.objects[TARGETS[0], "crc.c"]])
        result = run([path], stdin=b"\n")
        self.assertEqual((result.stdout, result.returncode), (b"", 1))
        self.assertIn(b"a thin archive (it starts with !<thin>): its members are kept in other files", result.stderr)

    def test_an_lto_member_is_named_with_what_it_holds(self):
        bitcode = os.path.join(self.folder, "lto.o")
        subprocess.run(["clang", "-flto", "-O1", "-c", self.write_file("lto.c", b"int f(void) { return 1; }\n"),
                        "-o", bitcode], check=True, capture_output=True)
        path = self.archive("lto.a", ["ar", "rcs"], [self.objects[TARGETS[0], "crc.c"], bitcode])
        result = run([path], stdin=b"\n")
        self.assertEqual((result.stdout, result.returncode), (b"", 1))
        self.assertRegex(result.stderr.decode(), r"^twinscan: .*lto\.a: member lto\.o \(at offset 0x[0-9a-f]+\): not an "
                                                 r"ELF file: it starts with 42 43 C0 DE( [0-9A-F]{2}){4}, LLVM bitcode")

    @unittest.skipIf(WINDOWS, "a Windows program reads no /dev/stdin")
    def test_an_archive_through_a_pipe(self):
        objects = [self.objects[TARGETS[2], source] for source in SOURCES]
        path = self.archive("piped.a", ["ar", "rcs"], objects)
        result = subprocess.run(["sh", "-c", 'cat "$1" | "$0" /dev/stdin', BINARY, path], capture_output=True,
                                timeout=TIMEOUT, stdin=subprocess.DEVNULL)
        self.assertEqual((result.stdout, result.stderr, result.returncode), (EXPECTED, b"", 0))


class WrittenArchives(TempDirTestCase):
    """Archives written here, in both layouts, and malformed ones."""

    def members(self):
        kinds = list(KINDS.values())
        return [(b"crc.o", function_image([b"crc", b"Scale"], *kinds[0])),
                (b"a_long_member_name_crc32.o", function_image([b"CRC32"], *kinds[1]) + b"\0"),
                (b"scale 32.o", function_image([b"scale32"], *kinds[2]))]

    def check(self, name, data, stdout, stderr, status):
        result = run([self.write_file(name, data)], stdin=b"\n")
        self.assertEqual(result.stdout, stdout)
        self.assertRegex(result.stderr.decode(), stderr)
        self.assertEqual(result.returncode, status)

    def test_both_layouts(self):
        for name, archive in {"gnu.a": gnu_archive(self.members()), "bsd.a": bsd_archive(self.members())}.items():
            with self.subTest(name):
                self.check(name, archive, lines(b"crc", b"Scale"), "^$", 0)

    def test_an_archive_without_members_gives_no_lines(self):
        for name, archive in {"empty.a": b"!<arch>\n", "index-only.a": gnu_archive([])}.items():
            with self.subTest(name):
                self.check(name, archive, b"", "^twinscan: .*: an empty archive, so no names were compared\n$", 0)

    def test_malformed_archives_name_the_member_and_the_fault(self):
        good = gnu_archive(self.members(), index=False)
        member = good.index(b"crc.o/")
        cases = {
            "header cut short": (good[:member + 30], r"the member header \(at offset 0x%x\) runs past the end of the "
                                                     r"archive \(%d bytes\)" % (member, member + 30)),
            "size not a number": (good[:member + 48] + b"12x4      " + good[member + 58:],
                                  r'member crc\.o \(at offset 0x%x\): its size field "12x4      " is not a decimal '
                                  r"number" % member),
            "size past the end": (good[:-4], r"member scale 32\.o \(at offset 0x[0-9a-f]+\): its size \(\d+ bytes\) runs "
                                             r"past the end of the archive \(\d+ bytes\)"),
            "long name outside the table": (good.replace(b"/0 ", b"/99", 1),
                                            r"the member header \(at offset 0x[0-9a-f]+\): its long name /99 lies "
                                            r"outside the name table \(%d bytes\)" % len(b"a_long_member_name_crc32.o/\n")),
            "text member": (gnu_archive([(b"notes.txt", b"release notes\n")]),
                            r"member notes\.txt \(at offset 0x48\): not an ELF file: it starts with "
                            r"72 65 6C 65 61 73 65 20, text"),
            "malformed ELF member": (gnu_archive([(b"bad.o", function_image([b"f"])[:100])]),
                                     r"member bad\.o \(at offset 0x48\): section header table .* runs past the end "
                                     r"of the file \(100 bytes\)"),
        }
        for name, (data, message) in cases.items():
            with self.subTest(name):
                self.check(name + ".a", data, b"", "^twinscan: [^\n]*" + re.escape(name + ".a: ") + message + "\n$", 1)


class LargeLibraries(TempDirTestCase):
    """Libraries with tens of thousands of members too large to read whole, as libraries built with
    debug data are: each member is read range by range, and nothing about the count of members or
    ranges can stop the run."""

    MEMBERS = 40000
    MEMBER_BYTES = 70000  # past the size up to which a member is read whole

    def test_tens_of_thousands_of_members_read_range_by_range(self):
        # Each member is a small object followed by a hole, so the file is sparse where the file
        # system allows: 2.8 GB long, a few hundred MB on disk.
        path = os.path.join(self.folder, "many.a")
        with open(path, "wb") as archive:
            archive.write(b"!<arch>\n")
            for index in range(self.MEMBERS):
                names = [b"crc"] if index == 0 else [b"CRC32"] if index == self.MEMBERS - 1 else [b"f%d_" % index]
                obj = function_image(names)
                archive.write(b"m%d.o/" % index + b" " * (16 - len(b"m%d.o/" % index)) + b"0".ljust(32) +
                              str(self.MEMBER_BYTES).encode().ljust(10) + b"`\n")
                archive.write(obj)
                archive.seek(self.MEMBER_BYTES - len(obj), os.SEEK_CUR)
            archive.truncate()
        self.assertEqual(os.path.getsize(path), 8 + self.MEMBERS * (60 + self.MEMBER_BYTES))
        result = run([path], stdin=b"\n", timeout=10 * TIMEOUT)
        self.assertEqual((result.stdout, result.stderr, result.returncode), (lines(b"crc"), b"", 0))


if __name__ == "__main__":
    unittest.main()

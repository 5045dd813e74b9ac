"""Static libraries: one report over every ELF member of an `ar` archive, built by the machine's
own archivers from objects of all four kinds of ELF file, and archives that cannot be read."""

import os
import re
import shutil
import struct
import subprocess
import unittest

from archive_writer import bsd_archive, gnu_archive, thin_archive
from elf_writer import KINDS, function_image
from harness import BINARY, TIMEOUT, WINDOWS, TempDirTestCase, lines, readelf_report, run, windows_path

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

    def test_a_thin_archive_gives_the_report_of_the_normal_one_from_any_folder(self):
        """A thin archive's members are files named relative to its folder: the report is the normal
        archive's, run from another folder; a member file that is missing is named with its path."""
        objects = [self.objects[TARGETS[0], source] for source in SOURCES]
        members = os.path.join(self.folder, "objects")
        os.mkdir(members)
        for path in objects:
            shutil.copy(path, members)
        names = [os.path.join("objects", os.path.basename(path)) for path in objects]
        thin = self.archive("thin.a", ["ar", "rcs", "--thin"], names)
        normal = self.archive("normal.a", ["ar", "rcs"], names)
        elsewhere = os.path.join(self.folder, "elsewhere")
        os.mkdir(elsewhere)
        for path in (thin, os.path.relpath(thin, elsewhere)):
            with self.subTest(path):
                result = run([windows_path(path) if WINDOWS and os.path.isabs(path) else path], stdin=b"\n",
                             cwd=elsewhere)
                self.assertEqual((result.stdout, result.stderr, result.returncode), (EXPECTED, b"", 0))
                self.assertEqual(result.stdout, run([normal], stdin=b"\n").stdout)
        os.remove(os.path.join(members, os.path.basename(objects[1])))
        result = run([thin], stdin=b"\n")
        self.assertEqual((result.stdout, result.returncode), (b"", 1))
        self.assertIn(b"member objects/%s (at offset 0x" % os.path.basename(objects[1]).encode(), result.stderr)
        self.assertIn(os.path.basename(objects[1]).encode(), result.stderr.split(b"its file ")[1])

    def test_an_llvm_bitcode_member_is_read(self):
        bitcode = os.path.join(self.folder, "lto.o")
        subprocess.run(["clang", "-flto", "-O1", "-c", self.write_file("lto.c", SOURCES["checksum_routines_crc32.c"].encode()),
                        "-o", bitcode], check=True, capture_output=True)
        path = self.archive("lto.a", ["ar", "rcs"], [self.objects[TARGETS[0], "crc.c"], bitcode])
        result = run([path], stdin=b"\n")
        self.assertEqual((result.stdout, result.stderr, result.returncode), (EXPECTED, b"", 0))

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
            "malformed ELF member": (gnu_archive([(b"bad.o", function_image([b"f"])[:100])]),
                                     r"member bad\.o \(at offset 0x48\): section header table .* runs past the end "
                                     r"of the member \(100 bytes\)"),
        }
        for name, (data, message) in cases.items():
            with self.subTest(name):
                self.check(name + ".a", data, b"", "^twinscan: [^\n]*" + re.escape(name + ".a: ") + message + "\n$", 1)


class PassedOverMembers(TempDirTestCase):
    """A member that is no object this tool reads is named in a note, with what it looks like; the
    other members are reported, status 0, as nm does."""

    def test_a_text_member_is_named_and_the_objects_reported(self):
        data = gnu_archive([(b"crc.o", function_image([b"crc", b"Scale"])), (b"notes.txt", b"release notes\n"),
                            (b"crc32.o", function_image([b"CRC32", b"scale32"]))])
        result = run([self.write_file("text.a", data)], stdin=b"\n")
        self.assertEqual((result.stdout, result.returncode), (lines(b"crc", b"Scale"), 0))
        self.assertRegex(result.stderr.decode(), r"^twinscan: [^\n]*text\.a: member notes\.txt \(at offset 0x[0-9a-f]+\) "
                         r"is no object this tool reads and was passed over: it starts with 72 65 6C 65 61 73 65 20, "
                         r"text\n$")


class ThinArchiveMembers(TempDirTestCase):
    """A thin archive's member files are read with every rule a file has: a regular file only."""

    def test_a_member_file_that_is_not_a_regular_file_is_refused_unopened(self):
        os.mkdir(os.path.join(self.folder, "folder.o"))
        cases = {"folder.o": "is a directory, not a file", "missing.o": "does not exist" if WINDOWS else
                 "No such file or directory"}
        if not WINDOWS:
            os.mkfifo(os.path.join(self.folder, "fifo.o"))
            os.symlink("/dev/zero", os.path.join(self.folder, "zero.o"))
            cases.update({"fifo.o": "is a FIFO, not a file", "zero.o": "is a character device, not a file"})
        good = self.write_file("crc.o", function_image([b"crc"]))
        for name, refusal in cases.items():
            with self.subTest(name):
                path = self.write_file("thin.a", thin_archive([b"crc.o", name.encode()], [os.path.getsize(good), 0]))
                # A FIFO without a writer would hold up any reader that opened it.
                result = run([path], stdin=b"\n")
                self.assertEqual((result.stdout, result.returncode), (b"", 1))
                self.assertRegex(result.stderr.decode(), r"^twinscan: [^\n]*: member %s \(at offset 0x[0-9a-f]+\): "
                                 r"its file [^\n]*%s[ :][^\n]*%s\n$" % (re.escape(name), re.escape(name), refusal))


# Processor times are counted in steps of 10 ms: a small run's time is taken as at least this, so
# that a step more or less on it (under load, or wine) cannot fail a linear run, while the
# quadratic work these tests catch takes seconds.
SHORTEST_COUNTED = 0.05


def cpu_seconds(args):
    """The processor time of one run of the tool (user and system), its least over three runs."""
    best = None
    for _ in range(3):
        started = os.times()
        result = run(args, stdin=b"\n", timeout=10 * TIMEOUT)
        ended = os.times()
        seconds = (ended.children_user - started.children_user) + (ended.children_system - started.children_system)
        best = seconds if best is None else min(best, seconds)
    return result, best


class StrictArchives(TempDirTestCase):
    """Crafted and damaged libraries: read in time linear in their size, refused where they are
    malformed, with messages that say which member and what of it."""

    def member(self, names=(b"f_",)):
        return function_image(list(names))

    def check(self, name, data, stdout, stderr, status):
        result = run([self.write_file(name, data)], stdin=b"\n")
        self.assertEqual(result.stdout, stdout)
        self.assertRegex(result.stderr.decode(), stderr)
        self.assertEqual(result.returncode, status)
        return result

    def long_name_library(self, name_bytes, members):
        """A name table holding one name of `name_bytes` bytes, and `members` members that all name
        it: each member's name must be found without reading the whole table again."""
        table = b"n" * name_bytes + b"/\n"
        obj = self.member()
        header = b"/0".ljust(16) + b"0".ljust(32) + str(len(obj)).encode().ljust(10) + b"`\n"
        body = (header + obj + (b"\n" if len(obj) % 2 else b"")) * members
        table_header = b"//".ljust(48) + str(len(table)).encode().ljust(10) + b"`\n"
        return b"!<arch>\n" + table_header + table + (b"\n" if len(table) % 2 else b"") + body

    def test_long_names_are_found_in_time_linear_in_the_size(self):
        small = self.write_file("small.a", self.long_name_library(1 << 20, 1000))
        large = self.write_file("large.a", self.long_name_library(16 << 20, 16000))
        small_result, small_time = cpu_seconds([small])
        large_result, large_time = cpu_seconds([large])
        for result in (small_result, large_result):
            self.assertEqual((result.stdout, result.stderr, result.returncode), (b"", b"", 0))
        # Sixteen times the bytes and members: linear work takes sixteen times as long, where each
        # name found by searching and copying the rest of the table took hundreds of times.
        self.assertLessEqual(large_time, 20 * max(small_time, SHORTEST_COUNTED), (small_time, large_time))

    def test_long_names_ending_in_many_slashes_are_found_in_linear_time(self):
        """A name table line of L slashes after an index's name, and M members that all name it: each
        name must be found without trimming the slashes again."""
        def library(count):
            table = b"__.SYMDEF" + b"/" * count + b"\n"
            table_header = b"//".ljust(48) + str(len(table)).encode().ljust(10) + b"`\n"
            member = b"/0".ljust(48) + b"0".ljust(10) + b"`\n"
            return b"!<arch>\n" + table_header + table + (b"\n" if len(table) % 2 else b"") + member * count

        small_result, small_time = cpu_seconds([self.write_file("small.a", library(4000))])
        large_result, large_time = cpu_seconds([self.write_file("large.a", library(64000))])
        for result in (small_result, large_result):
            self.assertEqual((result.stdout, result.returncode), (b"", 0))
            self.assertRegex(result.stderr.decode(), r"^twinscan: [^\n]*: an empty archive, so no names were compared\n$")
        # Sixteen times the slashes and members: linear work takes sixteen times as long, where
        # trimming the line again for each member took hundreds of times.
        self.assertLessEqual(large_time, 20 * max(small_time, SHORTEST_COUNTED), (small_time, large_time))

    def test_the_linkers_list_of_libraries_is_read_over(self):
        """`ar --record-libdeps` writes a member __.LIBDEP, text that names the libraries to link with."""
        crc = gnu_archive([(b"crc.o", function_image([b"crc"]))], index=False)
        libdep = b"__.LIBDEP/".ljust(48) + b"10".ljust(10) + b"`\n" + b"-lm -lz\n\0\0"
        data = crc[:8] + libdep + crc[8:] + gnu_archive([(b"crc32.o", function_image([b"CRC32"]))], index=False)[8:]
        self.check("libdep.a", data, lines(b"crc"), "^$", 0)

    @unittest.skipUnless(shutil.which("ar") and shutil.which("gcc"), "ar and gcc are needed")
    def test_a_library_that_ar_records_dependencies_in(self):
        objects = []
        for source in SOURCES:
            objects.append(os.path.join(self.folder, source[:-2] + ".o"))
            subprocess.run(["gcc", "-O1", "-c", self.write_file(source, SOURCES[source].encode()), "-o", objects[-1]],
                           check=True, capture_output=True)
        path = os.path.join(self.folder, "deps.a")
        subprocess.run(["ar", "rcs", "--record-libdeps", "-lm -lz", path, *objects], check=True, capture_output=True)
        result = run([path], stdin=b"\n")
        self.assertEqual((result.stdout, result.stderr, result.returncode), (EXPECTED, b"", 0))

    def test_a_long_name_reference_is_slash_and_digits_only(self):
        good = gnu_archive([(b"a_member_name_longer_than_16.o", self.member())], index=False)
        for field in (b"/-1", b"/5x", b"/ 5"):
            with self.subTest(field):
                data = good.replace(b"/0 ", field.ljust(3), 1)
                self.check("reference.a", data, b"", r"^twinscan: [^\n]*: the member header \(at offset 0x[0-9a-f]+\): "
                           r'its name field "%s *" starts with / but is not / and decimal digits' % re.escape(field.decode()),
                           1)

    def test_a_zero_byte_in_a_field_does_not_cut_the_message(self):
        good = gnu_archive([(b"crc.o", self.member())], index=False)
        at = good.index(b"crc.o/")
        self.check("size.a", good[:at + 48] + b"12" + b"\0" * 8 + good[at + 58:], b"",
                   r'^twinscan: [^\n]*: member crc\.o \(at offset 0x8\): its size field "12(\\x00){8}" is not a '
                   r"decimal number\n$", 1)
        bsd = bsd_archive([(b"ab\0cd-and-a-long-name.txt", b"plain text\n")])
        self.check("name.a", bsd, b"", r"^twinscan: [^\n]*: member ab\\x00cd-and-a-long-name\.txt \(at offset 0x[0-9a-f]+\) "
                   r"is no object this tool reads and was passed over: it starts with 70 6C 61 69 6E 20 74 65, text\n$", 0)

    @unittest.skipUnless(shutil.which("gcc") and shutil.which("objcopy"), "gcc and objcopy are needed for GCC LTO objects")
    def test_gcc_lto_code_whose_functions_cannot_be_read_gets_a_note(self):
        """A slim GCC LTO object is read from GCC's own symbol table, whose extension says which
        symbols are functions: without it (GCC before 10), or with a version other than 1, a note
        says why, and the object gives no lines."""
        lto = os.path.join(self.folder, "lto.o")
        plain = os.path.join(self.folder, "crc.o")
        subprocess.run(["gcc", "-O1", "-flto", "-c", self.write_file("lto.c", SOURCES["checksum_routines_crc32.c"].encode()),
                        "-o", lto], check=True, capture_output=True)
        subprocess.run(["gcc", "-O1", "-c", self.write_file("crc.c", SOURCES["crc.c"].encode()), "-o", plain],
                       check=True, capture_output=True)
        extension = re.search(rb"\.gnu\.lto_\.ext_symtab\.[0-9a-f]+", open(lto, "rb").read()).group().decode()
        without = os.path.join(self.folder, "without.o")
        subprocess.run(["objcopy", "--remove-section", extension, lto, without], check=True, capture_output=True)
        dumped = os.path.join(self.folder, "extension.bin")
        subprocess.run(["objcopy", "--dump-section", "%s=%s" % (extension, dumped), lto, os.devnull], check=True,
                       capture_output=True)
        with open(dumped, "r+b") as section:
            section.write(b"\x02")
        version2 = os.path.join(self.folder, "version2.o")
        subprocess.run(["objcopy", "--update-section", "%s=%s" % (extension, dumped), lto, version2], check=True,
                       capture_output=True)
        held = r"only GCC LTO code \(the intermediate code that gcc -flto writes\), whose functions are not read: "
        remedy = r"build with -ffat-lto-objects, or without -flto, to compare them\n$"
        whys = {without: r"it has no \.gnu\.lto_\.ext_symtab section, which GCC 10 and later write to say which "
                         r"symbols are functions",
                version2: r"its \.gnu\.lto_\.ext_symtab section has version 2, and version 1 is the one read"}
        for path, why in whys.items():
            with self.subTest(os.path.basename(path)):
                result = run([path], stdin=b"\n")
                self.assertEqual((result.stdout, result.returncode), (b"", 0))
                self.assertRegex(result.stderr.decode(), r"^twinscan: [^\n]*: it holds " + held + why +
                                 r"; so no names were compared; " + remedy)
                library = os.path.join(self.folder, "mixed.a")
                if os.path.exists(library):
                    os.remove(library)
                shutil.copy(path, os.path.join(self.folder, "lto-member.o"))
                subprocess.run(["ar", "rcs", library, plain, os.path.join(self.folder, "lto-member.o")], check=True,
                               capture_output=True)
                result = run([library], stdin=b"\n")
                self.assertEqual((result.stdout, result.returncode), (b"", 0))
                self.assertRegex(result.stderr.decode(), r"^twinscan: [^\n]*: member lto-member\.o \(at offset "
                                 r"0x[0-9a-f]+\) holds " + held + why + "; " + remedy)
        result = run([lto], stdin=b"\n")
        self.assertEqual((result.stdout, result.stderr, result.returncode), (b"", b"", 0))

    @unittest.skipUnless(shutil.which("gcc") and shutil.which("objcopy"), "gcc and objcopy are needed for GCC LTO objects")
    def test_a_damaged_gcc_lto_symbol_table_is_refused_naming_it(self):
        lto = os.path.join(self.folder, "lto.o")
        subprocess.run(["gcc", "-O1", "-flto", "-c", self.write_file("lto.c", SOURCES["crc.c"].encode()), "-o", lto],
                       check=True, capture_output=True)
        image = open(lto, "rb").read()
        table = re.search(rb"\.gnu\.lto_\.symtab\.[0-9a-f]+", image).group().decode()
        extension = re.search(rb"\.gnu\.lto_\.ext_symtab\.[0-9a-f]+", image).group().decode()
        dumped = os.path.join(self.folder, "section.bin")
        subprocess.run(["objcopy", "--dump-section", "%s=%s" % (table, dumped), lto, os.devnull], check=True,
                       capture_output=True)
        entries = open(dumped, "rb").read()
        cases = {
            "an entry cut short": (table, entries[:-3], r"GCC LTO symbol table \(section \d+, %s\): entry \d+ \(at "
                                   r"offset 0x[0-9a-f]+\) runs past its end \(%d bytes\)" % (re.escape(table), len(entries) - 3)),
            "an extension shorter than its table": (extension, b"\x01\x01\x00", r"GCC LTO symbol table extension "
                                                    r"\(section \d+, %s\) ends \(3 bytes\) before entry 1 of the GCC LTO "
                                                    r"symbol table \(section \d+, %s\)" % (re.escape(extension), re.escape(table))),
        }
        for name, (section, contents, message) in cases.items():
            with self.subTest(name):
                with open(dumped, "wb") as replaced:
                    replaced.write(contents)
                damaged = os.path.join(self.folder, "damaged.o")
                subprocess.run(["objcopy", "--update-section", "%s=%s" % (section, dumped), lto, damaged], check=True,
                               capture_output=True)
                self.check("damaged.o", open(damaged, "rb").read(), b"", "^twinscan: [^\n]*: " + message + "\n$", 1)

    @unittest.skipUnless(shutil.which("gcc") and shutil.which("ar"), "gcc and ar are needed for GCC LTO objects")
    def test_fat_lto_objects_without_functions_are_read_as_any_other(self):
        """-ffat-lto-objects keeps machine code and a real symbol table beside the LTO sections: an
        object of data and static functions only has nothing to compare, and no note."""
        fat = os.path.join(self.folder, "data.o")
        plain = os.path.join(self.folder, "crc.o")
        subprocess.run(["gcc", "-O1", "-flto", "-ffat-lto-objects", "-c",
                        self.write_file("data.c", b"int table[4] = {1};\nstatic int helper(int x) { return x; }\n"
                                                  b"int (*use)(int) = helper;\n"), "-o", fat],
                       check=True, capture_output=True)
        subprocess.run(["gcc", "-O1", "-c", self.write_file("crc.c", SOURCES["crc.c"].encode() +
                                                                     SOURCES["checksum_routines_crc32.c"].encode()),
                        "-o", plain], check=True, capture_output=True)
        library = os.path.join(self.folder, "fat.a")
        subprocess.run(["ar", "rcs", library, plain, fat], check=True, capture_output=True)
        for path, stdout in ((fat, b""), (library, EXPECTED)):
            with self.subTest(os.path.basename(path)):
                result = run([path], stdin=b"\n")
                self.assertEqual((result.stdout, result.stderr, result.returncode), (stdout, b"", 0))

    def test_a_library_cut_at_a_member_boundary_is_cut_short(self):
        first, second = function_image([b"crc"]), function_image([b"CRC32"])
        # A GNU index: the count, each symbol's member offset (big-endian), the names.
        names = b"crc\0CRC32\0"
        index_end = 8 + 60 + 4 + 8 + len(names)
        offsets = [index_end, index_end + 60 + len(first) + len(first) % 2]
        index = struct.pack(">III", 2, *offsets) + names
        members = gnu_archive([(b"crc.o", first), (b"crc32.o", second)], index=False)[8:]
        whole = b"!<arch>\n" + b"/".ljust(48) + str(len(index)).encode().ljust(10) + b"`\n" + index + members
        self.check("whole.a", whole, lines(b"crc"), "^$", 0)
        self.check("cut.a", whole[:offsets[1]], b"", r"^twinscan: [^\n]*: the archive is cut short: its symbol index "
                   r"\(the member at offset 0x8\) lists a member at offset 0x%x, past its end \(%d bytes\)\n$"
                   % (offsets[1], offsets[1]), 1)

    def test_messages_say_which_member_and_what(self):
        obj = self.member()
        long_name = gnu_archive([(b"a_member_name_longer_than_16.o", obj)], index=False)
        cases = {
            "a member cut short, by its long name": (long_name[:-10], r"member a_member_name_longer_than_16\.o "
                                                     r"\(at offset 0x[0-9a-f]+\): its size"),
            "a header that the member before leads to": (
                gnu_archive([(b"crc.o", obj), (b"b.o", obj)], index=False).replace(
                    str(len(obj)).encode().ljust(10), str(len(obj) + 2).encode().ljust(10), 1),
                r"the member header \(at offset 0x[0-9a-f]+\) does not end with the bytes 60 0A, so it is not a member "
                r"header; the size of member crc\.o \(at offset 0x8\), %d bytes, led there" % (len(obj) + 2)),
            "a GNU linker script": (b"/* GNU ld script\n   Use the shared library.  */\nGROUP ( libm.so.6 )\n",
                                    r"not an ELF file or a static library \(.*; it is a GNU linker script"),
            "an archive with CR LF line ends": (b"!<arch>\r\n" + long_name[8:],
                                                r"not an ELF file or a static library \(.*; it starts as an archive "
                                                r"whose line ends were changed to CR LF"),
            "a fault inside a member": (gnu_archive([(b"bad.o", obj[:100])], index=False),
                                        r"runs past the end of the member \(100 bytes\)"),
        }
        for name, (data, message) in cases.items():
            with self.subTest(name):
                self.check("case.a", data, b"", "^twinscan: [^\n]*: [^\n]*" + message, 1)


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

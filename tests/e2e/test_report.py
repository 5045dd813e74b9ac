"""The report on real toolchain output, on written files, and on files that cannot be scanned."""

import os
import re
import shutil
import subprocess
import threading
import unittest

from elf_writer import GLOBAL_FUNC, GLOBAL_OBJECT, KINDS, LOCAL_FUNC, WEAK_FUNC, elf_image, function_image
from harness import EXAMPLES, TIMEOUT, WINDOWS, TempDirTestCase, lines, readelf_report, run, toolchain_file


# The twins.c comments mark these as listed; the imported ext_poll counts as well.
TWINS_C = {b"ext_poll", b"checksum", b"ReadReg", b"chain", b"chain32"}
SENSOR_HUB_C = {b"crc", b"memfill", b"read_sensor", b"Scale"}


class ToolchainFiles(unittest.TestCase):
    """Files built by real toolchains from the sources beside them, one of each kind of ELF file."""

    cases = {
        # 32-bit big-endian: PowerPC. In the shared object .dynstr is the first string table, and
        # names must come from .strtab.
        toolchain_file("twins-ppc.o"): TWINS_C,
        toolchain_file("libtwins-ppc.so"): TWINS_C,
        os.path.join(EXAMPLES, "sensor-hub.elf"): SENSOR_HUB_C,
        # A static library of two PowerPC objects, each holding the twins of the other's functions.
        os.path.join(EXAMPLES, "libcodec.a"): {b"crc", b"Scale"},
        # 32-bit little-endian: bare-metal Cortex-M4 firmware, newlib's functions beside ours.
        toolchain_file("firmware-cortex-m4.elf"): TWINS_C,
        # 64-bit little-endian: AArch64 Linux.
        toolchain_file("twins-aarch64.o"): TWINS_C,
        toolchain_file("libtwins-aarch64.so"): TWINS_C,
        toolchain_file("sensor-hub-aarch64.elf"): SENSOR_HUB_C,
        # 64-bit big-endian: s390x.
        toolchain_file("twins-s390x.o"): TWINS_C,
    }

    def test_reports_what_the_sources_define(self):
        for path, expected in self.cases.items():
            with self.subTest(os.path.basename(path)):
                result = run([path], stdin=b"\n")
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stderr, b"")
                report = result.stdout.split(b"\r\n")
                self.assertEqual(report.pop(), b"", "every line ends in CR LF")
                self.assertCountEqual(report, expected)

    @unittest.skipUnless(shutil.which("readelf"), "readelf is not installed")
    def test_agrees_with_readelf_in_symbol_table_order(self):
        for path in self.cases:
            with self.subTest(os.path.basename(path)):
                self.assertEqual(run([path], stdin=b"\n").stdout, readelf_report(path))


class WrittenFiles(TempDirTestCase):
    def test_only_global_functions_count(self):
        path = self.write_file("decoys.elf", elf_image([
            (b"alpha", GLOBAL_FUNC), (b"alpha32", LOCAL_FUNC),
            (b"beta", GLOBAL_FUNC), (b"beta32", WEAK_FUNC),
            (b"gamma", GLOBAL_FUNC), (b"gamma32", GLOBAL_OBJECT),
            (b"delta", GLOBAL_FUNC), (b"Delta32", GLOBAL_FUNC), (b"delta", GLOBAL_FUNC),
        ]))
        result = run([path], stdin=b"\n")
        self.assertEqual(result.stdout, lines(b"delta", b"delta"))
        self.assertEqual(result.returncode, 0)

    def test_every_class_and_byte_order(self):
        symbols = [(b"alpha", GLOBAL_FUNC), (b"ALPHA32", GLOBAL_FUNC), (b"beta", GLOBAL_FUNC), (b"beta32", WEAK_FUNC),
                   (b"x32", GLOBAL_FUNC), (b"x3232", GLOBAL_FUNC), (b"x", GLOBAL_FUNC)]
        for kind, (is64, big_endian) in KINDS.items():
            with self.subTest(kind):
                path = self.write_file("kind.elf", elf_image(symbols, is64, big_endian))
                result = run([path], stdin=b"\n")
                self.assertEqual((result.stdout, result.stderr, result.returncode),
                                 (lines(b"alpha", b"x32", b"x"), b"", 0))

    def test_no_twins_means_no_lines(self):
        path = self.write_file("lonely.elf", function_image([b"foo", b"foo3", b"foo_32", b"foo64"]))
        result = run([path], stdin=b"\n")
        self.assertEqual((result.stdout, result.stderr, result.returncode), (b"", b"", 0))

    @unittest.skipIf(WINDOWS, "POSIX locale names; the Windows comparison has its unit tests, run under wine")
    def test_letter_case_is_folded_in_the_users_locale(self):
        path = self.write_file("utf8.elf", function_image(
            ["Über".encode(), "über32".encode(), "ÆSIR".encode(), "æsir32".encode(), b"ascii", b"ASCII32"]))
        cases = {
            "C.UTF-8": lines("Über".encode(), "ÆSIR".encode(), b"ascii"),
            "C": lines(b"ascii"),
        }
        for locale, expected in cases.items():
            with self.subTest(locale):
                self.assertEqual(run([path], stdin=b"\n", locale=locale).stdout, expected)

    @unittest.skipIf(WINDOWS, "POSIX locale variables")
    def test_only_the_character_type_of_the_locale_counts(self):
        # A LANG forwarded from another machine names a locale this one lacks; LC_CTYPE alone
        # decides how letters fold.
        path = self.write_file("utf8.elf", function_image(["Über".encode(), "über32".encode(), b"x", b"X32"]))
        cases = {
            "missing LANG, UTF-8 LC_CTYPE": ({"LANG": "xx_XX.UTF-8", "LC_CTYPE": "C.UTF-8"}, ["Über", "x"]),
            "missing LC_MESSAGES, UTF-8 LANG": ({"LANG": "C.UTF-8", "LC_MESSAGES": "xx_XX.UTF-8"}, ["Über", "x"]),
            "LC_ALL before LC_CTYPE": ({"LC_ALL": "C", "LC_CTYPE": "C.UTF-8"}, ["x"]),
            "LC_CTYPE before LANG": ({"LANG": "C.UTF-8", "LC_CTYPE": "C"}, ["x"]),
            "a missing LC_CTYPE means the C locale": ({"LANG": "C.UTF-8", "LC_CTYPE": "xx_XX.UTF-8"}, ["x"]),
        }
        for description, (variables, expected) in cases.items():
            with self.subTest(description):
                result = run([path], stdin=b"\n", locale_variables=variables)
                self.assertEqual(result.stdout, lines(*(name.encode() for name in expected)))

    def test_names_are_written_as_they_are(self):
        name = b"\x01odd\xffname\r"
        path = self.write_file("bytes.elf", function_image([name, name + b"32", b"", b"32"]))
        self.assertEqual(run([path], stdin=b"\n").stdout, lines(name, b""))


@unittest.skipIf(WINDOWS, "stripped Linux programs and core dumps")
@unittest.skipIf(WINDOWS, "Windows compares names in the user's default locale, which is always there")
class MissingLocale(TempDirTestCase):
    """A locale the environment names but the system lacks leaves names compared in the C locale,
    where only ASCII letters fold: said once where a name beyond ASCII was compared, and only then."""

    NOTE = ("twinscan: %s: the locale xx_XX.UTF-8 (LC_ALL) is not available here, so names were compared in the C "
            "locale, where only ASCII letters differ in case\n")

    def test_the_note_appears_only_where_it_matters(self):
        utf = self.write_file("utf.o", function_image(["Über".encode(), "über32".encode(), b"crc", b"CRC32"]))
        ascii = self.write_file("ascii.o", function_image([b"crc", b"CRC32"]))
        cases = [("missing locale, a name beyond ASCII", "xx_XX.UTF-8", utf, lines(b"crc"), self.NOTE % utf),
                 ("missing locale, ASCII names only", "xx_XX.UTF-8", ascii, lines(b"crc"), ""),
                 ("installed locale", "C.UTF-8", utf, lines("Über".encode(), b"crc"), "")]
        for description, locale, path, stdout, stderr in cases:
            with self.subTest(description):
                result = run([path], stdin=b"\n", locale=locale)
                self.assertEqual((result.stdout, result.stderr.decode(), result.returncode), (stdout, stderr, 0))


class FilesWithoutASymbolTable(TempDirTestCase):
    """No lines and status 0, as for a file without twins, but a note says that nothing was read."""

    NOTE = "no symbol table (.symtab), so no names were compared"

    def check_note(self, path, dynamic):
        result = run([path], stdin=b"\n")
        note = self.NOTE + ("; the dynamic symbols (.dynsym) it has instead are not read" if dynamic else "")
        self.assertEqual((result.stdout, result.stderr.decode(), result.returncode),
                         (b"", "twinscan: %s: %s\n" % (path, note), 0))

    def test_a_stripped_program(self):
        program = os.path.join(self.folder, "true")
        shutil.copyfile(shutil.which("true"), program)
        subprocess.run(["strip", program], check=True)
        self.check_note(program, dynamic=True)

    def test_a_core_dump(self):
        # A core of a process killed by a signal, written where it ran when the system allows it.
        subprocess.run(["sh", "-c", "ulimit -c unlimited; sh -c 'exec sleep 30' & sleep 0.3; kill -SEGV $!; wait"],
                       cwd=self.folder)
        cores = [name for name in os.listdir(self.folder) if name.startswith("core")]
        if not cores:
            self.skipTest("this system writes core dumps elsewhere")
        path = os.path.join(self.folder, cores[0])
        with open(path, "rb") as core:
            self.assertEqual(core.read(18)[16:18], b"\x04\x00")  # e_type ET_CORE
        self.check_note(path, dynamic=False)


class RefusalTestCase(TempDirTestCase):
    def check_refused(self, path, message):
        """One message naming the file and the fault, no report lines, the wait, status 1."""
        result = run([path], stdin=b"\n")
        self.assertEqual(result.stdout, b"")
        self.assertEqual(result.returncode, 1)
        text = result.stderr.decode()
        self.assertRegex(text, "^twinscan: " + re.escape(path) + ": .*" + message + ".*\n$")
        self.assertEqual(text.count("\n"), 1)


class BadFiles(RefusalTestCase):

    def test_malformed_files(self):
        good = function_image([b"foo", b"foo32"])
        cases = {
            "empty": (b"", "not an ELF file or a static library \\(the file is empty\\)"),
            "text": (b"#!/bin/sh\necho hello\n", "not an ELF file"),
            "an unknown class": (good[:4] + b"\x07" + good[5:], "ELF class byte is 7; 1 \\(32-bit\\) and 2 \\(64-bit\\) are known"),
            "an unknown byte order": (good[:5] + b"\x00" + good[6:], "ELF data byte is 0"),
            "truncated header": (good[:30], "e_shoff"),
            "truncated sections": (good[:200], "runs past the end of the file"),
            "string table cut short": (good[:-1], "string table \\(section 4\\) of the symbol table \\(section 2\\) "
                                       "with sh_offset 0x155 and sh_size 11 runs past the end of the file \\(351 bytes\\)"),
        }
        for name, (data, message) in cases.items():
            with self.subTest(name):
                self.check_refused(self.write_file(name, data), message)

    @unittest.skipIf(WINDOWS, "Windows file names hold no control characters")
    def test_control_bytes_in_the_path_are_escaped_so_the_message_stays_one_line(self):
        path = self.write_file("bad\nname\t\x1b.elf", b"garbage")
        shown = path.replace("\n", "\\n").replace("\t", "\\t").replace("\x1b", "\\x1b")
        result = run([path], stdin=b"\n")
        self.assertEqual((result.stdout, result.returncode), (b"", 1))
        self.assertEqual(result.stderr.decode(), "twinscan: " + shown + ": not an ELF file or a static "
                         "library (it does not start with the ELF magic bytes 7F 45 4C 46 or with !<arch>)\n")

    def test_the_message_waits_for_a_line_too(self):
        path = self.write_file("bad", b"garbage")
        process = self.start(path)
        self.assertStillWaiting(process)
        stdout, stderr = process.communicate(b"\n", timeout=TIMEOUT)
        self.assertEqual((stdout, process.returncode), (b"", 1))
        self.assertIn(b"not an ELF file", stderr)


@unittest.skipIf(WINDOWS, "POSIX pipes, FIFOs and devices")
class FilesThatAreNotRegular(RefusalTestCase):
    """Anything that can be read is read to its end, as cat reads it; devices are refused."""

    IMAGE = function_image([b"piped", b"PIPED32", b"other"])

    def feed(self, path_or_fd):
        """Writes the image into a pipe or FIFO from another thread, as a producer would."""
        def write():
            target = path_or_fd if isinstance(path_or_fd, int) else os.open(path_or_fd, os.O_WRONLY)
            try:
                for start in range(0, len(self.IMAGE), 100):  # in pieces, so that reads come short
                    os.write(target, self.IMAGE[start:start + 100])
            finally:
                os.close(target)
        writer = threading.Thread(target=write)
        writer.start()
        self.addCleanup(writer.join)

    def test_a_pipe_is_read_to_its_end(self):
        reader, writer = os.pipe()
        self.feed(writer)
        result = run(["/dev/fd/%d" % reader], stdin=b"\n", pass_fds=[reader])
        os.close(reader)
        self.assertEqual((result.stdout, result.stderr, result.returncode), (lines(b"piped"), b"", 0))

    def test_a_fifo_is_read_to_its_end(self):
        fifo = os.path.join(self.folder, "fifo.elf")
        os.mkfifo(fifo)
        self.feed(fifo)
        result = run([fifo], stdin=b"\n")
        self.assertEqual((result.stdout, result.stderr, result.returncode), (lines(b"piped"), b"", 0))

    def test_a_file_that_reports_no_size_is_read_to_its_end(self):
        self.assertEqual(os.stat("/proc/self/status").st_size, 0)
        self.check_refused("/proc/self/status", "does not start with the ELF magic bytes")

    def test_devices_are_refused_without_being_read(self):
        for device in ("/dev/zero", "/dev/null"):
            with self.subTest(device):
                self.check_refused(device, "is a character device, not a file")


class HugeFiles(TempDirTestCase):
    def test_a_file_of_4_gib_or_more_is_read_where_the_scan_needs_it(self):
        # Cut to 32 bits, the size would be 100 bytes and the section table would lie outside. The
        # file is sparse, and only the pages the scan reads are brought into memory.
        path = self.write_file("huge.elf", function_image([b"big", b"big32"]))
        os.truncate(path, (4 << 30) + 100)
        result = run([path], stdin=b"\n", timeout=300)
        self.assertEqual((result.stdout, result.stderr, result.returncode), (lines(b"big"), b"", 0))

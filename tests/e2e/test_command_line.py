"""The command line: one argument naming an existing file that is not a directory."""

import os
import re
import subprocess
import unittest

from elf_writer import function_image
from harness import (LAUNCHER, RUNNER, TIMEOUT, USAGE, WINDOWS, TempDirTestCase, environment, lines, run,
                     run_command_line, windows_path)

FILE_HOLDER = os.environ.get("TWINSCAN_FILE_HOLDER", "")


class CommandLine(TempDirTestCase):
    def setUp(self):
        super().setUp()
        self.elf = self.write_file("twins.elf", function_image([b"foo", b"foo32"]))

    def test_wrong_arguments_get_the_usage_line_and_status_0(self):
        cases = {
            "no argument": [],
            "two arguments": [self.elf, self.elf],
            "a directory": [self.folder],
            "a missing path": [os.path.join(self.folder, "missing.elf")],
            "only empty arguments": ["", ""],
            "a spaced path split into words": [*os.path.join(self.folder, "my twins.elf").split(" ")],
        }
        self.write_file("my twins.elf", function_image([b"foo", b"foo32"]))
        for description, args in cases.items():
            with self.subTest(description):
                result = run(args, stdin=b"\n")
                self.assertEqual(result.stdout, USAGE)
                self.assertEqual(result.stderr, b"")
                self.assertEqual(result.returncode, 0)

    def test_one_path_gets_the_report(self):
        spaced = self.write_file("my twins.elf", function_image([b"bar", b"BAR32"]))
        dashed = self.write_file("-v", function_image([b"dash", b"dash32"]))
        cases = {
            "a plain path": ([self.elf], {}, b"foo"),
            "empty arguments do not count": (["", self.elf, ""], {}, b"foo"),
            "a path with a space, passed as one argument": ([spaced], {}, b"bar"),
            "a path that starts with a dash": (["-v"], {"cwd": self.folder}, b"dash"),
        }
        for description, (args, options, name) in cases.items():
            with self.subTest(description):
                result = run(args, stdin=b"\n", **options)
                self.assertEqual(result.stdout, lines(name))
                self.assertEqual(result.returncode, 0)


@unittest.skipUnless(WINDOWS and LAUNCHER, "Windows command lines need the Windows build")
class WindowsCommandLine(TempDirTestCase):
    """Exact Windows command lines: split at bytes 1 to 32, quotes group and are removed."""

    def test_quotes_and_blanks_as_the_command_line_has_them(self):
        self.write_file("my twins.elf", function_image([b"foo", b"FOO32"]))
        self.write_file("abc d.elf", function_image([b"abc", b"abc32"]))
        folder = windows_path(self.folder)
        cases = {
            "a quoted path with a space": ('TwinScan.exe "%s\\my twins.elf"' % folder, lines(b"foo")),
            "quotes inside the path": ('TwinScan.exe %s\\my" "twins.elf' % folder, lines(b"foo")),
            "quotes that open mid-word": ('TwinScan.exe "%s\\a"b"c d.elf"' % folder, lines(b"abc")),
            "an empty pair before the path": ('TwinScan.exe "" "%s\\my twins.elf"' % folder, lines(b"foo")),
            "tabs between the arguments": ('TwinScan.exe\t"%s\\my twins.elf"\t' % folder, lines(b"foo")),
            "the space unquoted": ("TwinScan.exe %s\\my twins.elf" % folder, USAGE),
            "a quoted program name with spaces": ('"C:\\Program Files\\TwinScan.exe" "%s\\abc d.elf"' % folder,
                                                  lines(b"abc")),
            "no argument": ("TwinScan.exe", USAGE),
            "only an empty pair": ('TwinScan.exe ""', USAGE),
        }
        for description, (command_line, expected) in cases.items():
            with self.subTest(description):
                result = run_command_line(command_line, stdin=b"\n")
                self.assertEqual((result.stdout, result.returncode), (expected, 0), result.stderr)


@unittest.skipUnless(WINDOWS and LAUNCHER, "Windows command lines need the Windows build")
class WindowsPaths(TempDirTestCase):
    """The file named is the file read, in any script, at any length; devices are refused."""

    def check(self, command_line, stdout, returncode=0, stderr=b""):
        result = run_command_line(command_line, stdin=b"\n")
        self.assertEqual((result.stdout, result.stderr, result.returncode), (stdout, stderr, returncode))

    def test_names_in_any_script(self):
        # The ANSI code page spells Łódź as Lódz and 日本 as ??, and turns ＂ into a quote.
        self.write_file("Łódź.elf", function_image([b"named", b"named32"]))
        self.write_file("Lódz.elf", function_image([b"best_fit", b"best_fit32"]))
        self.write_file("日本.elf", function_image([b"nihon", b"NIHON32"]))
        self.write_file("a＂b c.elf", function_image([b"quote", b"quote32"]))
        self.write_file("my twins.elf", function_image([b"spaced", b"spaced32"]))
        folder = windows_path(self.folder)
        cases = {
            "Łódź beside Lódz": ('TwinScan.exe %s\\Łódź.elf' % folder, lines(b"named")),
            "日本": ('TwinScan.exe "%s\\日本.elf"' % folder, lines(b"nihon")),
            "a fullwidth quote in a quoted name": ('TwinScan.exe "%s\\a＂b c.elf"' % folder, lines(b"quote")),
            "a quoted path with spaces": ('TwinScan.exe "%s\\my twins.elf"' % folder, lines(b"spaced")),
            "a pair of quotes alone": ('TwinScan.exe ""', USAGE),
        }
        for description, (command_line, expected) in cases.items():
            with self.subTest(description):
                self.check(command_line, expected)

    def test_paths_longer_than_max_path(self):
        for length in (300, 1000):
            with self.subTest(length):
                folder = self.folder
                while len(windows_path(folder)) < length - 20:
                    folder = os.path.join(folder, "d" * min(100, length - 20 - len(windows_path(folder))))
                os.makedirs(folder, exist_ok=True)
                path = os.path.join(folder, "long.elf")
                path = os.path.join(folder, "long" + "f" * max(0, length - len(windows_path(path))) + ".elf")
                with open(path, "wb") as file:
                    file.write(function_image([b"deep", b"deep32"]))
                self.assertGreaterEqual(len(windows_path(path)), length)
                self.check('TwinScan.exe "%s"' % windows_path(path), lines(b"deep"))

    def test_devices_are_refused_before_they_are_read(self):
        # A reserved name stands for its device with any extension, as in nul.elf.
        for given, device in (("NUL", "NUL"), ("COM1", "COM1"), ("nul.elf", "nul")):
            with self.subTest(given):
                result = run_command_line("TwinScan.exe " + given, stdin=b"\n")
                self.assertEqual((result.stdout, result.returncode), (b"", 1))
                self.assertEqual(result.stderr.decode(), "twinscan: %s: is a device, not a file (\\\\.\\%s)\n"
                                 % (given, device))

    def test_only_a_path_that_names_nothing_gets_the_usage_line(self):
        os.symlink("loop-b", os.path.join(self.folder, "loop-a"))
        os.symlink("loop-a", os.path.join(self.folder, "loop-b"))
        folder = windows_path(self.folder)
        for given in ("%s\\missing.elf" % folder, "Q:\\fw.elf", "%s\\a*b.elf" % folder):
            with self.subTest(given):
                self.check('TwinScan.exe "%s"' % given, USAGE)
        # A path that is there but cannot be reached: a loop of links, a network share that is not.
        for given in ("%s\\loop-a" % folder, "\\\\server\\share\\fw.elf"):
            with self.subTest(given):
                result = run_command_line('TwinScan.exe "%s"' % given, stdin=b"\n")
                self.assertEqual((result.stdout, result.returncode), (b"", 1))
                self.assertRegex(result.stderr.decode(), "^twinscan: %s: cannot examine the path: [^\n]+\n$"
                                 % re.escape(given))

    def test_a_link_is_judged_by_the_file_it_leads_to(self):
        target = self.write_file("target.elf", function_image([b"linked", b"LINKED32"]))
        os.makedirs(os.path.join(self.folder, "folder"))
        for name, points_to in (("dangling.elf", "nowhere.elf"), ("to-folder.elf", "folder"), ("to-file.elf", target)):
            os.symlink(points_to, os.path.join(self.folder, name))
        folder = windows_path(self.folder)
        for name, expected in (("dangling.elf", USAGE), ("to-folder.elf", USAGE), ("to-file.elf", lines(b"linked"))):
            with self.subTest(name):
                self.check('TwinScan.exe "%s\\%s"' % (folder, name), expected)

    def test_raw_paths_are_taken_as_written(self):
        self.write_file("a.elf", function_image([b"stripped", b"stripped32"]))
        self.write_file("a.elf.", function_image([b"dotted", b"dotted32"]))
        self.write_file("fw.elf", function_image([b"fw", b"fw32"]))
        folder = windows_path(self.folder)
        cases = {
            "a trailing dot kept": ('TwinScan.exe "\\\\?\\%s\\a.elf."' % folder, lines(b"dotted")),
            "the NT form": ('TwinScan.exe "\\??\\%s\\fw.elf"' % folder, lines(b"fw")),
            "a drive path in the device namespace": ('TwinScan.exe "\\\\.\\%s\\fw.elf"' % folder, lines(b"fw")),
        }
        for description, (command_line, expected) in cases.items():
            with self.subTest(description):
                self.check(command_line, expected)
        for device in ("\\\\.\\COM1", "\\\\.\\pipe\\twinscan", "\\\\?\\COM1", "\\??\\NUL"):
            with self.subTest(device):
                result = run_command_line("TwinScan.exe " + device, stdin=b"\n")
                self.assertEqual((result.stdout, result.returncode), (b"", 1))
                self.assertEqual(result.stderr.decode(), "twinscan: %s: is a device, not a file (%s)\n" % (device, device))

    @unittest.skipUnless(FILE_HOLDER, "needs the helper that holds a file open")
    def test_a_file_another_program_reads_is_read_and_one_it_writes_is_refused(self):
        path = self.write_file("shared.elf", function_image([b"shared", b"shared32"]))
        for mode, stdout, returncode, stderr in (
                ("read", lines(b"shared"), 0, ""),
                ("write", b"", 1, "cannot open the file: ")):
            with self.subTest(mode):
                holder = subprocess.Popen([RUNNER, FILE_HOLDER, mode, windows_path(path)], stdin=subprocess.PIPE,
                                          stdout=subprocess.PIPE, env=environment("C.UTF-8"))
                try:
                    self.assertEqual(holder.stdout.readline().strip(), b"held")
                    result = run_command_line('TwinScan.exe "%s"' % windows_path(path), stdin=b"\n")
                finally:
                    holder.communicate(b"\n", timeout=TIMEOUT)
                self.assertEqual((result.stdout, result.returncode), (stdout, returncode))
                self.assertIn(stderr, result.stderr.decode())

    def test_messages_in_a_pipe_are_utf8(self):
        path = self.write_file("日本-bad.elf", b"garbage")
        result = run_command_line('TwinScan.exe "%s"' % windows_path(path), stdin=b"\n")
        self.assertEqual((result.stdout, result.returncode), (b"", 1))
        self.assertEqual(result.stderr.decode("utf-8"), "twinscan: %s: not an ELF file or a static library (it "
                         "does not start with the ELF magic bytes 7F 45 4C 46 or with !<arch>)\n" % windows_path(path))

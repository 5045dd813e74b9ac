"""The command line: one argument naming an existing file that is not a directory."""

import os
import unittest

from elf_writer import function_image
from harness import LAUNCHER, USAGE, WINDOWS, TempDirTestCase, lines, run, run_command_line, windows_path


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

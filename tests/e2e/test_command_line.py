"""The command line: one argument naming an existing file that is not a directory."""

import os

from elf_writer import function_image
from harness import USAGE, TempDirTestCase, lines, run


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

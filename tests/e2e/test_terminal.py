"""The tool in a real terminal: tmux gives it one, as a user's console does (under wine,
TwinScan.exe then gets a Windows console). Each line of the report is on screen before any key is
pressed, the wait ends at Enter or at the end of input (Ctrl+D on Linux, Ctrl+Z and Enter in a
Windows console), and bytes beyond ASCII reach the screen as documented."""

import os
import shlex
import shutil
import subprocess
import time
import unittest

from elf_writer import function_image
from harness import COMMAND, TIMEOUT, WINDOWS, TempDirTestCase, windows_path

TMUX = shutil.which("tmux")


@unittest.skipUnless(TMUX, "tmux is needed to give the tool a terminal (Debian: tmux)")
class Terminal(TempDirTestCase):
    """One tmux server of the test's own, a session per run; the shell in it reports the exit
    status once the tool ends."""

    sessions = 0

    def start(self, path, redirection="", before=""):
        # A server of its own for each run: one being killed cannot take the next run with it.
        Terminal.sessions += 1
        self.socket = "twinscan-test-%d-%d" % (os.getpid(), Terminal.sessions)
        self.addCleanup(subprocess.run, [TMUX, "-L", self.socket, "kill-server"], capture_output=True)
        shown = windows_path(path) if WINDOWS else path
        command = " ".join(shlex.quote(part) for part in COMMAND + [shown])
        subprocess.run([TMUX, "-L", self.socket, "new-session", "-d", "-x", "250", "-y", "20",
                        "%s%s%s; echo EXIT=$?; sleep %d" % (before, command, redirection, 3 * TIMEOUT)], check=True)

    def screen(self):
        return subprocess.run([TMUX, "-L", self.socket, "capture-pane", "-p"], capture_output=True, check=True,
                              text=True).stdout

    def keys(self, *keys):
        subprocess.run([TMUX, "-L", self.socket, "send-keys", *keys], check=True)

    def wait_for(self, text):
        """The screen once it shows `text`."""
        deadline = time.monotonic() + TIMEOUT
        while time.monotonic() < deadline:
            screen = self.screen()
            if text in screen:
                return screen
            time.sleep(0.1)
        self.fail("%r never appeared; the screen:\n%s" % (text, self.screen()))

    def screen_lines(self, screen):
        return [line.rstrip() for line in screen.splitlines() if line.strip()]

    def test_the_report_is_on_screen_before_the_key_that_ends_the_wait(self):
        path = self.write_file("fw.elf", function_image([b"crc", b"CRC32", b"Scale", b"scale32"]))
        end_of_input = [["C-z", "Enter"]] if WINDOWS else [["C-d"]]
        for keys in [["Enter"]] + end_of_input:
            with self.subTest(" ".join(keys)):
                self.start(path)
                screen = self.wait_for("Scale")
                time.sleep(0.5)  # long enough for a tool that did not wait to end
                self.assertEqual(self.screen_lines(self.screen()), ["crc", "Scale"])
                self.keys(*keys)
                self.assertEqual(self.screen_lines(self.wait_for("EXIT="))[-1], "EXIT=0")
                self.assertIn("crc", screen)

    def test_ctrl_c_during_the_wait_keeps_the_report_in_a_file(self):
        """The report to a file is held until the wait ends, but for its whole 128-byte blocks;
        Ctrl+C during the wait writes out the rest before the run ends as Ctrl+C ends it: status 130
        on Linux, STATUS_CONTROL_C_EXIT (0xC000013A, of which a shell sees the low byte) for
        TwinScan.exe."""
        names = [b"function_%02d" % index for index in range(20)]
        path = self.write_file("fw.elf", function_image(names + [name.upper() + b"32" for name in names]))
        expected = b"".join(name + b"\r\n" for name in names)
        report = os.path.join(self.folder, "report.txt")
        # The shell keeps going when Ctrl+C ends the tool, to say its status.
        self.start(path, " > " + shlex.quote(report), before="trap true INT; ")
        # The whole blocks go out just before the wait.
        deadline = time.monotonic() + TIMEOUT
        while (not os.path.exists(report) or os.path.getsize(report) < 128) and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertEqual(os.path.getsize(report), len(expected) // 128 * 128)
        time.sleep(1)  # into the read of the wait, which wine's processes do not show from outside
        self.keys("C-c")
        self.assertTrue(self.screen_lines(self.wait_for("EXIT="))[-1].endswith("EXIT=%d" % (0x3A if WINDOWS else 130)))
        with open(report, "rb") as written:
            self.assertEqual(written.read(), expected)

    def test_bytes_beyond_ascii_reach_the_screen_as_they_are_written(self):
        if WINDOWS:
            # The report's bytes go through the console's own code page: \xDC (U with diaeresis in
            # the ANSI code page 1252, where the names are compared) is a half block in 437.
            names, shown = [b"\xdcber", b"\xdcBER32"], "\u2584ber"
        else:
            # The bytes as they are: UTF-8 names in a UTF-8 terminal.
            names, shown = [b"\xc3\x9cber", b"\xc3\x9cber32"], "\u00dcber"
        self.start(self.write_file("names.elf", function_image(names)))
        self.wait_for(shown)
        self.keys("Enter")
        self.assertEqual(self.screen_lines(self.wait_for("EXIT=")), [shown, "EXIT=0"])

    def test_a_message_about_a_path_beyond_ascii_is_one_line(self):
        path = self.write_file("\u0141\u00f3d\u017a-bad.elf", b"garbage")
        self.start(path)
        screen = self.wait_for("static library")
        self.keys("Enter")
        lines = self.screen_lines(self.wait_for("EXIT="))
        self.assertEqual(lines[-1], "EXIT=1")
        self.assertEqual(len(lines), 2, screen)
        self.assertRegex(lines[0], r"^twinscan: .*\u0141\u00f3d\u017a-bad\.elf: not an ELF file or a static library \(")


if __name__ == "__main__":
    unittest.main()

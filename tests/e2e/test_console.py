"""Standard output buffering, the final wait, and failures of the console streams."""

import fcntl
import os
import pty
import struct
import subprocess
import termios
import time
import tty
import unittest

from elf_writer import function_image
from harness import (COMMAND, TIMEOUT, USAGE, WINDOWS, TempDirTestCase, lines, read_available, read_exactly, run,
                     run_command_line, run_shell, windows_path, environment)

SHORT_REPORT = lines(b"foo")


def bytes_waiting(fd):
    """How many bytes a pipe holds, asked through either of its ends."""
    return struct.unpack("i", fcntl.ioctl(fd, termios.FIONREAD, b"\0\0\0\0"))[0]


def wait_until_read(fd):
    """Waits until the reader at the other end of the pipe has taken every byte written to it."""
    deadline = time.monotonic() + TIMEOUT
    while bytes_waiting(fd) and time.monotonic() < deadline:
        time.sleep(0.01)


def wait_until_full(fd):
    """Waits until the pipe holds as much as it can, so that the writer's next write must wait."""
    capacity = fcntl.fcntl(fd, F_GETPIPE_SZ)
    deadline = time.monotonic() + TIMEOUT
    while bytes_waiting(fd) < capacity and time.monotonic() < deadline:
        time.sleep(0.01)


def posix_only(detail):
    """The system's own wording of an error, which only the Linux build echoes."""
    return "" if WINDOWS else detail
F_GETPIPE_SZ = getattr(fcntl, "F_GETPIPE_SZ", 1032)
# Thirty reported names of 20 bytes and more: several 128-byte blocks and a partial one.
LONG_NAMES = [b"long_function_name_%02d" % index for index in range(30)]
LONG_REPORT = lines(*LONG_NAMES)


class ConsoleTestCase(TempDirTestCase):
    def setUp(self):
        super().setUp()
        self.short = self.write_file("short.elf", function_image([b"foo", b"bar", b"FOO32"]))
        self.long = self.write_file("long.elf", function_image(LONG_NAMES + [name + b"32" for name in LONG_NAMES]))


class Wait(ConsoleTestCase):
    def test_ends_at_a_line_feed_byte_26_or_the_end_of_input(self):
        cases = {
            "LF": b"\n",
            "CR LF": b"\r\n",
            "a line of text": b"any text\nmore\n",
            "a line longer than a block": b"x" * 300 + b"\n",
            "byte 26": b"\x1a",
            "byte 26 after text": b"abc\x1adef",
            "end of input": b"",
            "end of input after a lone CR": b"abc\r",
        }
        for description, stdin in cases.items():
            with self.subTest(description):
                result = run([self.short], stdin=stdin)
                self.assertEqual((result.stdout, result.stderr, result.returncode), (SHORT_REPORT, b"", 0))

    def test_only_a_line_feed_ends_the_line(self):
        process = self.start(self.short)
        self.assertStillWaiting(process)
        process.stdin.write(b"no line feed yet\r")
        process.stdin.flush()
        self.assertStillWaiting(process)
        stdout, _ = process.communicate(b"\n", timeout=TIMEOUT)
        self.assertEqual((stdout, process.returncode), (SHORT_REPORT, 0))


def shell(script, *args, stdin=subprocess.DEVNULL, input=None):
    """Runs a shell script, as a user's script would run the tool, with "$1"... as `args`."""
    return subprocess.run(["sh", "-c", script, "sh", *args], stdin=None if input is not None else stdin, input=input,
                          capture_output=True, timeout=4 * TIMEOUT, env=environment())


class SharedInput(ConsoleTestCase):
    """The wait takes its line and no more: the rest of standard input is left to whoever reads it
    next, from a pipe and from a regular file alike."""

    def command(self):
        return " ".join("'%s'" % part for part in COMMAND)

    def test_the_rest_of_the_input_is_left_for_the_next_reader(self):
        script = "(%s \"$1\" >/dev/null; cat)" % self.command()
        for source in ("pipe", "file"):
            with self.subTest(source):
                if source == "pipe":
                    result = shell(script, self.short, input=b"a\nb\nc\n")
                else:
                    with open(self.write_file("input.txt", b"a\nb\nc\n"), "rb") as stdin:
                        result = shell(script, self.short, stdin=stdin)
                self.assertEqual((result.stdout, result.stderr, result.returncode), (b"b\nc\n", b"", 0))

    def test_a_loop_over_a_list_runs_once_for_each_path(self):
        """Each run takes the one line it waits for, here the empty line after its path, and the loop
        reads the next path; a run that read ahead used to take the rest of the list."""
        paths = [self.write_file("f%d.elf" % index, function_image([b"f%d" % index, b"F%d32" % index]))
                 for index in range(4)]
        listing = "".join(path + "\n\n" for path in paths).encode()
        loop = 'while read -r f; do %s "$f" | head -1; done' % self.command()
        expected = b"".join(lines(b"f%d" % index) for index in range(4))
        for source in ("pipe", "file"):
            with self.subTest(source):
                if source == "pipe":
                    result = shell(loop, input=listing)
                else:
                    with open(self.write_file("list.txt", listing), "rb") as stdin:
                        result = shell(loop, stdin=stdin)
                self.assertEqual((result.stdout, result.stderr, result.returncode), (expected, b"", 0))


def wait_until_waiting(process):
    """Waits until the tool is blocked in its final wait for standard input (Linux only)."""
    deadline = time.monotonic() + TIMEOUT
    while time.monotonic() < deadline:
        with open("/proc/%d/wchan" % process.pid) as wchan:
            if "poll" in wchan.read():
                return
        time.sleep(0.01)


@unittest.skipIf(WINDOWS, "an interrupt during TwinScan.exe's wait ends it as Windows does, without the report")
class Interrupts(ConsoleTestCase):
    """An interrupt during the final wait writes out the pending report, then ends the run as the
    signal would; the report is written nowhere earlier than before."""

    def test_the_report_is_written_before_the_signal_ends_the_run(self):
        import signal
        for name in ("SIGTERM", "SIGINT", "SIGHUP"):
            number = getattr(signal, name)
            for path, expected in ((self.short, SHORT_REPORT), (self.long, LONG_REPORT)):
                with self.subTest(name, report=len(expected)):
                    with open(self.write_file("report.txt", b""), "wb") as report:
                        process = self.start(path, stdout=report)
                        wait_until_waiting(process)
                        self.assertEqual(os.path.getsize(report.name), len(expected) // 128 * 128)
                        process.send_signal(number)
                        self.assertEqual(process.wait(timeout=TIMEOUT), -number)
                    with open(report.name, "rb") as written:
                        self.assertEqual(written.read(), expected)


class PipeBuffering(ConsoleTestCase):
    def test_a_short_report_reaches_a_pipe_only_after_the_wait(self):
        process = self.start(self.short)
        # Once the tool has taken these bytes from standard input it is in the wait, with the
        # report behind it.
        process.stdin.write(b"no line feed yet")
        process.stdin.flush()
        wait_until_read(process.stdin.fileno())
        self.assertEqual(read_available(process.stdout.fileno(), settle=0), b"")
        stdout, _ = process.communicate(b"\n", timeout=TIMEOUT)
        self.assertEqual((stdout, process.returncode), (SHORT_REPORT, 0))

    @unittest.skipIf(WINDOWS, "a non-blocking pipe is a POSIX matter")
    def test_a_non_blocking_pipe_is_waited_for_when_full(self):
        # The parent leaves the pipe non-blocking; the report is far larger than the pipe holds.
        names = [b"function_with_a_long_name_%05d" % index for index in range(20000)]
        path = self.write_file("many.elf", function_image(names + [name + b"32" for name in names]))
        reader, writer = os.pipe()
        os.set_blocking(writer, False)
        try:
            process = self.start(path, stdin=subprocess.DEVNULL, stdout=writer)
        finally:
            os.close(writer)
        with os.fdopen(reader, "rb") as output:
            wait_until_full(output.fileno())
            report = output.read()
        self.assertEqual(process.wait(timeout=TIMEOUT), 0, process.stderr.read())
        self.assertEqual(report, lines(*names))

    def test_a_long_report_reaches_a_pipe_in_full_128_byte_blocks(self):
        process = self.start(self.long)
        whole_blocks = len(LONG_REPORT) // 128 * 128
        self.assertGreater(whole_blocks, 0)
        self.assertLess(whole_blocks, len(LONG_REPORT))
        self.assertEqual(read_exactly(process.stdout.fileno(), whole_blocks), LONG_REPORT[:whole_blocks])
        self.assertEqual(read_available(process.stdout.fileno()), b"")  # the partial block waits
        rest, _ = process.communicate(b"\n", timeout=TIMEOUT)
        self.assertEqual((rest, process.returncode), (LONG_REPORT[whole_blocks:], 0))


@unittest.skipIf(WINDOWS, "wine cannot show a Windows console on a pseudo-terminal")
class Terminal(ConsoleTestCase):
    def start_on_terminal(self, path):
        master, slave = pty.openpty()
        tty.setraw(slave)  # no line-ending translation: the bytes arrive as written
        process = self.start(path, stdin=slave, stdout=slave)
        os.close(slave)
        self.addCleanup(os.close, master)
        return process, master

    def test_each_line_reaches_a_terminal_before_the_wait(self):
        for path, expected in ((self.short, SHORT_REPORT), (self.long, LONG_REPORT), ("", USAGE)):
            with self.subTest(expected[:20]):
                process, master = self.start_on_terminal(path)
                self.assertEqual(read_exactly(master, len(expected)), expected)
                self.assertStillWaiting(process)
                os.write(master, b"\n")
                self.assertEqual(process.wait(timeout=TIMEOUT), 0)


class ConsoleFailures(ConsoleTestCase):
    """Each ends the run at once with one message on standard error and status 1."""

    def test_broken_standard_streams(self):
        cases = {
            "full disk": (">/dev/full", [self.short],
                          "cannot write to standard output" + posix_only(": No space left on device")),
            "closed output, usage": (">&-", [], "cannot write to standard output"),
            "closed output, report": (">&-", [self.short], "cannot write to standard output"),
            "closed input": ("<&-", [self.short], "cannot read standard input" + posix_only(": Bad file descriptor")),
        }
        for description, (redirection, args, message) in cases.items():
            with self.subTest(description):
                result = run_shell(redirection, args)
                self.assertEqual(result.returncode, 1)
                self.assertRegex(result.stderr.decode(), "^twinscan: " + message + ".*\n$")

    def test_a_write_failure_ends_the_run_without_the_wait(self):
        with open("/dev/full", "wb") as full:
            process = self.start(self.long, stdout=full)  # the report fills the buffer before the wait
            self.assertEqual(process.wait(timeout=TIMEOUT), 1)
        self.assertRegex(process.stderr.read().decode(),
                         "^twinscan: cannot write to standard output" + posix_only(": No space"))

    def test_pending_output_is_written_before_the_input_failure_report(self):
        result = run_shell("<&-", [self.short])
        self.assertEqual(result.stdout, SHORT_REPORT)

    def test_status_is_1_even_when_the_message_cannot_be_written(self):
        self.assertEqual(run_shell(">/dev/full 2>&-", [self.short]).returncode, 1)

    def test_a_reader_that_closes_the_pipe_early(self):
        process = self.start(self.short)
        process.stdout.close()
        _, stderr = process.communicate(b"\n", timeout=TIMEOUT)
        self.assertEqual(process.returncode, 1)
        self.assertRegex(stderr.decode(), "^twinscan: cannot write to standard output" + posix_only(": Broken pipe") +
                         ".*\n$")

    def test_discarded_output_is_no_failure(self):
        result = run_shell(">/dev/null", [self.short])
        self.assertEqual((result.stderr, result.returncode), (b"", 0))


NOWAIT_LAUNCHER = os.environ.get("TWINSCAN_NOWAIT_PIPE_LAUNCHER", "")


@unittest.skipUnless(WINDOWS and NOWAIT_LAUNCHER, "a Windows parent that leaves a pipe non-blocking")
class WindowsNonBlockingPipes(ConsoleTestCase):
    """A PIPE_NOWAIT pipe is waited for as a blocking one would be."""

    def test_a_full_output_pipe_is_waited_for(self):
        self.assertGreater(len(LONG_REPORT) * 2, 1024)
        path = self.write_file("longer.elf", function_image(LONG_NAMES * 2 + [name + b"32" for name in LONG_NAMES]))
        result = run_command_line('TwinScan.exe "%s"' % windows_path(path), stdin=b"\n",
                                  launcher=[NOWAIT_LAUNCHER, "stdout"])
        self.assertEqual((result.stdout, result.stderr, result.returncode), (LONG_REPORT * 2, b"", 0))

    def test_a_report_many_times_the_pipe_is_written_in_pieces_that_fit(self):
        # Wine writes nothing of a request larger than the room a non-blocking pipe has left, where
        # Windows writes what fits: the report must reach a reader that reads seconds late either way.
        names = [b"function_with_a_long_name_%03d" % index for index in range(300)]
        report = lines(*names)
        self.assertGreaterEqual(len(report), 8 << 10)
        path = self.write_file("many.elf", function_image(names + [name + b"32" for name in names]))
        result = run_command_line('TwinScan.exe "%s"' % windows_path(path), stdin=b"\n",
                                  launcher=[NOWAIT_LAUNCHER, "stdout", "3000"])
        self.assertEqual((result.stdout, result.stderr, result.returncode), (report, b"", 0))

    def test_an_empty_input_pipe_is_waited_for(self):
        result = run_command_line('TwinScan.exe "%s"' % windows_path(self.short), launcher=[NOWAIT_LAUNCHER, "stdin"])
        self.assertEqual((result.stdout, result.stderr, result.returncode), (SHORT_REPORT, b"", 0))

"""What is read and when: a file's bytes are read once into memory the tool owns, so a file cut
or rewritten meanwhile never gives a wrong report or a crash; paths are examined before anything
is opened; streams are refused by their first bytes and read within a bound."""

import os
import random
import shutil
import signal
import stat
import subprocess
import threading
import time
import unittest

from elf_writer import GLOBAL_FUNC, GLOBAL_OBJECT, LOCAL_FUNC, elf_image, function_image
from harness import COMMAND, TIMEOUT, WINDOWS, TempDirTestCase, environment, lines, run, windows_path
from test_console import wait_until_full

CUT_SHIM = os.environ.get("TWINSCAN_CUT_SHIM", "")
SANITIZED = bool(os.environ.get("TWINSCAN_SANITIZED"))
ROOT = hasattr(os, "geteuid") and os.geteuid() == 0
SHRANK = "the file became shorter while it was read"
EXAMPLE = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))),
                       "examples", "sensor-hub.elf")
EXAMPLE_REPORT = lines(b"memfill", b"Scale", b"read_sensor", b"crc")


def many_twins(count, width=40):
    """Names and the report of `count` twins with names of about `width` bytes."""
    names = [b"function_with_a_long_name_%0*d" % (width - 26, index) for index in range(count)]
    return names + [name.upper() + b"32" for name in names], lines(*names)


def shown(path):
    """The path as the tool names it in a message."""
    return windows_path(path) if WINDOWS else path


class FilesThatChange(TempDirTestCase):
    def test_a_cut_while_the_report_is_written_changes_nothing_in_it(self):
        # The report is larger than the pipe: the tool waits for room halfway through writing it,
        # and the file is cut to nothing just then.
        names, report = many_twins(6000)
        self.assertGreater(len(report), 3 * 65536)
        path = self.write_file("big.elf", function_image(names))
        process = self.start(path)
        wait_until_full(process.stdout.fileno())
        os.truncate(path, 0)
        stdout, stderr = process.communicate(b"\n", timeout=TIMEOUT)
        self.assertEqual((stdout == report, stderr, process.returncode), (True, b"", 0))

    @unittest.skipUnless(CUT_SHIM, "the shim that cuts a file at a chosen moment is built on POSIX only")
    def test_a_file_cut_between_its_size_and_its_bytes_is_noticed(self):
        # 7400 lies inside the last page of the 7548-byte example: what is left of that page does
        # not fault, yet bytes are missing all the same.
        for cut_to in (7400, 4096, 0):
            with self.subTest(cut_to):
                path = os.path.join(self.folder, "cut.elf")
                shutil.copyfile(EXAMPLE, path)
                env = environment()
                env.update(LD_PRELOAD=CUT_SHIM, TWINSCAN_CUT_FILE=path, TWINSCAN_CUT_SIZE=str(cut_to))
                result = subprocess.run([*COMMAND, path], input=b"\n", capture_output=True, timeout=TIMEOUT,
                                        env=env)
                self.assertEqual(os.path.getsize(path), cut_to)  # the shim did cut it
                self.assertEqual((result.stdout, result.stderr.decode(), result.returncode),
                                 (b"", "twinscan: %s: %s\n" % (path, SHRANK), 1))

    @unittest.skipIf(WINDOWS, "POSIX signals")
    @unittest.skipIf(SANITIZED, "the sanitizers' runtime handles SIGBUS with a report of its own")
    def test_a_bus_error_sent_from_outside_ends_the_run_as_it_would_any_program(self):
        process = self.start(EXAMPLE)
        self.assertStillWaiting(process)
        process.send_signal(signal.SIGBUS)
        self.assertEqual(process.wait(timeout=TIMEOUT), -signal.SIGBUS)

    @unittest.skipUnless(WINDOWS, "the Windows build, cut from the Linux side under wine")
    def test_a_cut_from_outside_while_the_exe_reads_ends_in_the_report_or_the_message(self):
        names, report = many_twins(100000)
        image = function_image(names)
        rng = random.Random(16)
        outcomes = set()
        for attempt in range(6):
            with self.subTest(attempt):
                path = self.write_file("cut-%d.elf" % attempt, image)
                delay = rng.uniform(0.0, 2.5)
                cutter = threading.Timer(delay, os.truncate, (path, rng.randrange(len(image))))
                cutter.start()
                try:
                    result = run([path], stdin=b"\n")
                finally:
                    cutter.join()
                if result.returncode == 0:
                    self.assertEqual((result.stdout == report, result.stderr), (True, b""))
                    outcomes.add("report")
                else:
                    self.assertEqual((result.stdout, result.returncode), (b"", 1), result.stderr[-2000:])
                    text = result.stderr.decode()
                    self.assertRegex(text, "^twinscan: [^\n]*: [^\n]+\n$")
                    outcomes.add("message")
        self.assertTrue(outcomes)


class OtherUser:
    """Runs the tool as the user nobody, from a copy it may execute."""

    def __init__(self, test):
        folder = os.path.join(test.folder, "bin")
        os.mkdir(folder)
        os.chmod(test.folder, 0o755)
        os.chmod(folder, 0o755)
        self.binary = os.path.join(folder, os.path.basename(COMMAND[-1]))
        shutil.copy(COMMAND[-1], self.binary)
        os.chmod(self.binary, 0o755)

    def run(self, path):
        command = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--", self.binary, path]
        return subprocess.run(command, input=b"\n", capture_output=True, timeout=TIMEOUT, env=environment())


@unittest.skipIf(WINDOWS, "POSIX paths, devices and users")
class PathsThatCannotBeRead(TempDirTestCase):
    def check_message(self, result, path, message):
        self.assertEqual((result.stdout, result.stderr.decode(), result.returncode),
                         (b"", "twinscan: %s: %s\n" % (path, message), 1))

    def test_a_path_that_exists_but_cannot_be_examined_gets_a_message(self):
        os.symlink("loop-b", os.path.join(self.folder, "loop-a"))
        os.symlink("loop-a", os.path.join(self.folder, "loop-b"))
        cases = {
            "a loop of symbolic links": (os.path.join(self.folder, "loop-a"), os.strerror(40)),
            "a name longer than the file system allows": (os.path.join(self.folder, "n" * 300), os.strerror(36)),
        }
        for description, (path, reason) in cases.items():
            with self.subTest(description):
                self.check_message(run([path], stdin=b"\n"), path, "cannot examine the path: " + reason)

    @unittest.skipUnless(ROOT and shutil.which("setpriv") and not SANITIZED,
                         "runs the tool as another user, which takes root")
    def test_a_file_in_a_folder_the_user_may_not_enter_gets_a_message(self):
        user = OtherUser(self)
        locked = os.path.join(self.folder, "locked")
        os.mkdir(locked, 0o700)
        path = os.path.join(locked, "fw.elf")
        shutil.copyfile(EXAMPLE, path)
        self.check_message(user.run(path), path, "cannot examine the path: " + os.strerror(13))

    @unittest.skipUnless(ROOT and shutil.which("setpriv") and not SANITIZED,
                         "makes device nodes and runs the tool as another user, which takes root")
    def test_devices_are_refused_from_what_the_path_is_without_being_opened(self):
        # Nodes that the user may not open: a tool that opened them would say "Permission denied".
        user = OtherUser(self)
        cases = {"character device": (stat.S_IFCHR, os.makedev(1, 3)),
                 "block device": (stat.S_IFBLK, os.makedev(7, 0))}
        for kind, (node_type, device) in cases.items():
            with self.subTest(kind):
                path = os.path.join(self.folder, kind.replace(" ", "-"))
                os.mknod(path, node_type | 0o600, device)
                self.check_message(user.run(path), path, "is a %s, not a file" % kind)

    @unittest.skipUnless(ROOT and shutil.which("setpriv") and not SANITIZED,
                         "runs the tool as another user, which takes root")
    def test_a_file_the_user_may_not_read_gets_a_message(self):
        user = OtherUser(self)
        path = self.write_file("secret.elf", function_image([b"a", b"a32"]))
        os.chmod(path, 0o600)
        self.check_message(user.run(path), path, "cannot open the file: " + os.strerror(13))

    def test_a_socket_is_refused_without_being_opened(self):
        import socket
        path = os.path.join(self.folder, "socket")
        with socket.socket(socket.AF_UNIX) as listener:
            listener.bind(path)
            self.check_message(run([path], stdin=b"\n"), path, "is a socket, not a file")


@unittest.skipIf(WINDOWS, "POSIX pipes and /proc")
class Streams(TempDirTestCase):
    def test_a_stream_that_does_not_start_as_elf_is_refused_at_once(self):
        cases = {
            "an endless pipe": ["sh", "-c", 'yes | exec "$0" /dev/stdin', *COMMAND],
            "a /proc file that never ends": [*COMMAND, "/proc/self/pagemap"],
        }
        for description, command in cases.items():
            with self.subTest(description):
                result = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, timeout=TIMEOUT,
                                        env=environment())
                self.assertEqual((result.stdout, result.returncode), (b"", 1))
                self.assertRegex(result.stderr.decode(), "^twinscan: [^\n]*: not an ELF file or a static library \\(it "
                                 "does not start with the ELF magic bytes 7F 45 4C 46 or with !<arch>\\)\n$")

    @unittest.skipIf(SANITIZED, "the sanitizers' runtime needs more address space than the limit leaves")
    def test_an_endless_elf_stream_ends_at_the_limit(self):
        reader, writer = os.pipe()

        def write():
            try:
                os.write(writer, function_image([b"a"])[:64])
                zeros = bytes(1 << 20)
                while True:
                    os.write(writer, zeros)
            except OSError:
                pass  # the tool stopped reading
            finally:
                os.close(writer)
        feeder = threading.Thread(target=write)
        feeder.start()
        try:
            limit_bytes = 600 << 20
            result = subprocess.run(["prlimit", "--as=%d" % limit_bytes, "--", *COMMAND, "/dev/fd/%d" % reader],
                                    input=b"\n", capture_output=True, timeout=TIMEOUT, pass_fds=[reader],
                                    env=environment())
        finally:
            os.close(reader)
            feeder.join()
        self.assertEqual((result.stdout, result.returncode), (b"", 1))
        self.assertEqual(result.stderr.decode(), "twinscan: /dev/fd/%d: the stream goes on past %d bytes, the most "
                         "read from a pipe, FIFO or file that reports no size (half the smaller of the physical "
                         "memory and the address-space limit)\n" % (reader, limit_bytes // 2))


# How much the peak of one run of the same file varies (seen here: 2.00 to 2.22 MB).
RUN_TO_RUN_PEAK_BYTES = 256 << 10


def peak_bytes(args):
    """The most memory one run of the tool held (its peak resident set, as GNU time gives it: a
    process started from this one would count this one's memory too), and the run's output."""
    result = subprocess.run(["/usr/bin/time", "-f", "%M", *COMMAND, *args], stdin=subprocess.DEVNULL,
                            capture_output=True, timeout=TIMEOUT, env=environment())
    stderr, peak = result.stderr.rstrip(b"\n").rpartition(b"\n")[::2]
    return int(peak) * 1024, (result.stdout, stderr, result.returncode)


@unittest.skipIf(WINDOWS, "the peak of the process is wine's own")
@unittest.skipUnless(os.access("/usr/bin/time", os.X_OK), "GNU time is needed for the peak memory of a run")
class Memory(TempDirTestCase):
    def test_memory_never_falls_as_a_file_gains_symbols(self):
        """Global data symbols and no functions: nothing is kept of them, and what is read grows
        with them; room set aside for every symbol once made the smaller file the larger run (by
        1.6 MB). Neither table is held, so both runs take about the same memory: the least of a few
        runs each, and a page or two of what varies from run to run (the process's own start), are
        compared."""
        peaks = []
        for count in (480000, 600000):
            symbols = [(b"table_%07d" % index, GLOBAL_OBJECT) for index in range(count)]
            path = self.write_file("data-%d.elf" % count, elf_image(symbols, is64=True, big_endian=False))
            runs = [peak_bytes([path]) for _ in range(3)]
            for _, outcome in runs:
                self.assertEqual(outcome, (b"", b"", 0))
            peaks.append(min(peak for peak, _ in runs))
        self.assertLessEqual(peaks[0], peaks[1] + RUN_TO_RUN_PEAK_BYTES, peaks)


    def test_a_string_table_of_other_names_is_never_held(self):
        """An unstripped C++ program's string table is mostly the long names of its local
        functions and data: 24 MB of them beside a thousand global functions add a small part of
        the memory the table would (it was held whole, and the peak followed it)."""
        local = [(b"_ZN6detail%06dIN7storage6bufferEE7refreshEv_local_name_padding_%06d" % (index, index), LOCAL_FUNC)
                 for index in range(300000)]
        functions = [(b"handler_%04d_x" % index, GLOBAL_FUNC) for index in range(1000)] + [(b"HANDLER_0007_X32", GLOBAL_FUNC)]
        symbols = local[:150000] + functions + local[150000:]
        path = self.write_file("unstripped.elf", elf_image(symbols, is64=True, big_endian=False))
        peak, outcome = peak_bytes([path])
        self.assertEqual(outcome, (b"handler_0007_x\r\n", b"", 0))
        # Beside a run on the functions alone, whatever the build adds to every run (a sanitizer's).
        alone, outcome = peak_bytes([self.write_file("stripped.elf", elf_image(functions, is64=True, big_endian=False))])
        self.assertEqual(outcome, (b"handler_0007_x\r\n", b"", 0))
        self.assertLess(peak - alone, 6 << 20, (peak, alone))


if __name__ == "__main__":
    unittest.main()

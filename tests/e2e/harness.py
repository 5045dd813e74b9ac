"""Runs the built twinscan binary through real pipes, files and terminals.

TWINSCAN names the binary. A Windows build runs under TWINSCAN_RUNNER (wine), and
TWINSCAN_LAUNCHER then names a helper that starts it with an exact Windows command line.
"""

import os
import select
import subprocess
import sys
import tempfile
import time
import unittest

BINARY = os.environ["TWINSCAN"]
RUNNER = os.environ.get("TWINSCAN_RUNNER", "")
LAUNCHER = os.environ.get("TWINSCAN_LAUNCHER", "")
COMMAND = [RUNNER, BINARY] if RUNNER else [BINARY]
WINDOWS = BINARY.lower().endswith(".exe")
FIXTURES = os.environ["TWINSCAN_FIXTURES"]
EXAMPLES = os.path.join(os.path.dirname(os.path.dirname(FIXTURES)), "examples")
USAGE = b"Bad parameters! Use: TwinScan.exe <path_to_elf>\r\n"
# Under wine a run can take seconds while the wine server starts its services.
TIMEOUT = 60 if os.environ.get("TWINSCAN_RUNNER") else 20


def toolchain_file(name):
    return os.path.join(FIXTURES, "toolchain", name)


def lines(*names):
    """The exact report bytes for the given names."""
    return b"".join(name + b"\r\n" for name in names)


def readelf_report(path, readelf="readelf"):
    """The exact report bytes computed independently from readelf's listing of the symbol table (of
    every member's, in an archive): the global functions in listing order, twins compared with ASCII
    letters folded."""
    listing = subprocess.run([readelf, "-sW", path], capture_output=True, text=True, check=True).stdout
    names = []
    in_symtab = False
    for line in listing.splitlines():
        if line.startswith("Symbol table"):
            in_symtab = "'.symtab'" in line
            continue
        fields = line.split()
        if in_symtab and len(fields) >= 8 and fields[3] == "FUNC" and fields[4] == "GLOBAL":
            names.append(fields[7])
    folded = {name.lower() for name in names}
    return lines(*[name.encode() for name in names if name.lower() + "32" in folded])


# Locales the build generated for the tests (Turkish, GB18030), found through LOCPATH.
GENERATED_LOCALES = os.environ.get("TWINSCAN_TEST_LOCALES", "")


def environment(locale="C", locale_variables=None):
    """The test's environment with LC_ALL set to `locale`, or with exactly `locale_variables`
    (such as LANG and LC_CTYPE) standing for the user's locale settings."""
    env = {key: value for key, value in os.environ.items() if not key.startswith("LC_") and key != "LANG"}
    env.update(locale_variables if locale_variables is not None else {"LC_ALL": locale})
    if GENERATED_LOCALES:
        env["LOCPATH"] = GENERATED_LOCALES
    env.setdefault("WINEDEBUG", "-all")
    return env


def windows_path(path):
    """The path wine shows a Windows program for a Linux path (drive Z: is the root)."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def run(args, stdin=b"", locale="C", timeout=TIMEOUT, locale_variables=None, **options):
    """Runs twinscan to completion with the given standard input."""
    command = [*COMMAND, *args]
    env = environment(locale, locale_variables)
    result = subprocess.run(command, input=stdin, capture_output=True, timeout=timeout, env=env, **options)
    if RUNNER and (result.returncode, result.stdout, result.stderr) == (1, b"", b""):
        # Now and then a run under wine ends with status 1 and no output at all (twice in some
        # thousands of runs: once in CI, once in a loop of these tests, never in a loop of the
        # same command alone). The program itself never fails without a message when its standard
        # error is a pipe, so such a run is taken for wine's and made once more.
        sys.stderr.write("harness: %s ended with status 1 and no output under wine; run once more\n" % args)
        result = subprocess.run(command, input=stdin, capture_output=True, timeout=timeout, env=env, **options)
    return result


def run_command_line(command_line, stdin=b"", launcher=None):
    """Runs the Windows build with this exact command line, program name included, through the
    command-line launcher or another given as [program, arguments...]. Wine reads the environment
    and file names in the locale's code set, so a UTF-8 one passes any script."""
    env = environment("C.UTF-8")
    env["TWINSCAN_PROGRAM"] = windows_path(BINARY)
    env["TWINSCAN_COMMAND_LINE"] = command_line
    return subprocess.run([RUNNER, *(launcher or [LAUNCHER])], input=stdin, capture_output=True, timeout=TIMEOUT,
                          env=env)


def run_shell(redirections, args, stdin=subprocess.DEVNULL):
    """Runs twinscan under sh with extra redirections, such as '>&-'."""
    return subprocess.run(["sh", "-c", 'exec "$0" "$@" ' + redirections, *COMMAND, *args], stdin=stdin,
                          capture_output=True, timeout=TIMEOUT, env=environment())


def read_available(fd, settle=0.5):
    """Reads what arrives on fd until nothing more has come for `settle` seconds."""
    data = b""
    while select.select([fd], [], [], settle)[0]:
        chunk = os.read(fd, 4096)
        if not chunk:
            break
        data += chunk
    return data


def read_exactly(fd, count):
    data = b""
    deadline = time.monotonic() + TIMEOUT
    while len(data) < count and time.monotonic() < deadline:
        if select.select([fd], [], [], 0.1)[0]:
            chunk = os.read(fd, count - len(data))
            if not chunk:
                break
            data += chunk
    return data


class TempDirTestCase(unittest.TestCase):
    """A test case with a fresh folder for the files it writes, and the processes it starts."""

    def setUp(self):
        self._folder = tempfile.TemporaryDirectory()
        self.folder = self._folder.name

    def tearDown(self):
        self._folder.cleanup()

    def write_file(self, name, data):
        path = os.path.join(self.folder, name)
        with open(path, "wb") as file:
            file.write(data)
        return path

    def start(self, path, **streams):
        """Starts twinscan on `path` with piped standard streams unless told otherwise."""
        options = {"stdin": subprocess.PIPE, "stdout": subprocess.PIPE, "stderr": subprocess.PIPE, **streams}
        process = subprocess.Popen([*COMMAND, path], env=environment(), **options)
        self.addCleanup(self.stop, process)
        return process

    @staticmethod
    def stop(process):
        process.kill()
        process.wait()
        for stream in (process.stdin, process.stdout, process.stderr):
            if stream:
                stream.close()

    def assertStillWaiting(self, process):
        with self.assertRaises(subprocess.TimeoutExpired):
            process.wait(timeout=0.5)

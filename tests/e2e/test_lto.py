"""Objects as link-time optimisation writes them: GCC's slim LTO objects, read from GCC's own symbol
table, and LLVM bitcode (clang -flto and -flto=thin), read from its IR symbol table. Each gives the
report of the same source built without LTO, alone and in libraries made by GNU ar and llvm-ar."""

import os
import shutil
import subprocess
import unittest

from harness import TempDirTestCase, readelf_report, run

# Every kind of symbol beside a twin in other letter case, so that the report shows which of them
# count as global functions: only the global (and the hidden global) functions pair.
C_SOURCE = b"""
int crc(int x) { return x + 1; }
int CRC32(int x) { return x; }
static int helper(int x) { return x * 3; }
int HELPER32(int x) { return helper(x); }
__attribute__((weak)) int weakf(void) { return 1; }
int WEAKF32(void) { return 2; }
__attribute__((visibility("hidden"))) int hid(void) { return 2; }
int HID32(void) { return hid() + 1; }
int tab[4] = {1};
int TAB32(void) { return tab[0]; }
extern int ext(int);
int EXT32(int x) { return ext(x); }
int Scale(int x) { return x * 2; }
int scale32(int x) { return x * 4; }
"""
# C++ names pair as the file spells them: each mangled name's twin is an extern "C" function named
# as the mangled name followed by 32. Template instances are weak and pair with nothing.
CXX_SOURCE = b"""
namespace ns {
int f(int x) { return x + 1; }
int f(double x) { return static_cast<int>(x); }
}
extern "C" int _ZN2ns1fEi32(int x) { return x; }
extern "C" int _ZN2ns1fEd32(int x) { return x; }
template <class T> T tmax(T a, T b) { return a > b ? a : b; }
template int tmax<int>(int, int);
extern "C" int _Z4tmaxIiET_S0_S0_32(int x) { return x; }
struct S { int m(int); };
int S::m(int x) { return x + 2; }
extern "C" int _ZN1S1mEi32(int x) { return x; }
static int sf(int x) { return x; }
extern "C" int _ZL2sfi32(int x) { return sf(x); }
"""
# How each kind of object is built: the C compiler, the C++ compiler, the flags.
BUILDS = {"without LTO": ("gcc", "g++", []), "gcc -flto": ("gcc", "g++", ["-flto"]),
          "clang -flto": ("clang", "clang++", ["-flto"]), "clang -flto=thin": ("clang", "clang++", ["-flto=thin"])}
NEEDED = ["gcc", "g++", "clang", "clang++", "ar", "llvm-ar", "readelf"]


@unittest.skipUnless(all(shutil.which(tool) for tool in NEEDED), "gcc, clang, ar and llvm-ar are needed")
class LinkTimeOptimisedObjects(TempDirTestCase):
    def setUp(self):
        super().setUp()
        sources = {"c": self.write_file("twins.c", C_SOURCE), "c++": self.write_file("twins.cpp", CXX_SOURCE)}
        self.objects = {}
        for build, (cc, cxx, flags) in BUILDS.items():
            for language, source in sources.items():
                path = os.path.join(self.folder, "%s-%s.o" % (build.replace(" ", "").replace("=", ""), language))
                subprocess.run([cc if language == "c" else cxx, "-O1", *flags, "-c", source, "-o", path], check=True,
                               capture_output=True)
                self.objects[build, language] = path

    def report_set(self, path):
        result = run([path], stdin=b"\n")
        self.assertEqual((result.stderr, result.returncode), (b"", 0), path)
        return set(result.stdout.split(b"\r\n")) - {b""}

    def test_every_lto_object_gives_the_report_of_the_object_built_without_it(self):
        for language in ("c", "c++"):
            plain = self.objects["without LTO", language]
            expected = self.report_set(plain)
            # The object built without LTO is checked against readelf's listing, an independent reader.
            self.assertEqual(expected, set(readelf_report(plain).split(b"\r\n")) - {b""})
            self.assertTrue(expected, "the sources must pair some names")
            for build in BUILDS:
                with self.subTest(language=language, build=build):
                    self.assertEqual(self.report_set(self.objects[build, language]), expected)

    def test_libraries_of_lto_objects_give_the_report_of_the_library_without_it(self):
        archivers = {"GNU ar": ["ar", "rcs"], "llvm-ar": ["llvm-ar", "rcs"]}
        expected = None
        for build in BUILDS:
            for archiver, command in archivers.items():
                with self.subTest(build=build, archiver=archiver):
                    path = os.path.join(self.folder, "%s-%s.a" % (build.replace(" ", ""), archiver.replace(" ", "")))
                    subprocess.run([*command, path, self.objects[build, "c"], self.objects[build, "c++"]], check=True,
                                   capture_output=True)
                    report = self.report_set(path)
                    expected = report if expected is None else expected
                    self.assertEqual(report, expected)
        self.assertTrue(expected)


if __name__ == "__main__":
    unittest.main()

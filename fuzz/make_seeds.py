#!/usr/bin/env python3
"""Writes the fuzzer's seed corpus into the folder given: small ELF images of the shapes the scan
knows, and copies of the real toolchain files and the example."""

import os
import shutil
import struct
import subprocess
import sys

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
from archive_writer import bsd_archive, gnu_archive  # noqa: E402
from elf_writer import GLOBAL_FUNC, GLOBAL_OBJECT, KINDS, LOCAL_FUNC, WEAK_FUNC, elf_image  # noqa: E402


def with_extended_numbering(image):
    """The section count moved to sh_size of section header 0."""
    image = bytearray(image)
    shoff, = struct.unpack_from(">I", image, 32)
    count, = struct.unpack_from(">H", image, 48)
    struct.pack_into(">H", image, 48, 0)
    struct.pack_into(">I", image, shoff + 20, count)
    return bytes(image)


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    images = {
        "twins": elf_image([(b"foo", GLOBAL_FUNC), (b"FOO32", GLOBAL_FUNC), (b"bar", GLOBAL_FUNC)]),
        "chain": elf_image([(b"x32", GLOBAL_FUNC), (b"x3232", GLOBAL_FUNC), (b"X", GLOBAL_FUNC), (b"x", GLOBAL_FUNC)]),
        "decoys": elf_image([(b"f", GLOBAL_FUNC), (b"f32", WEAK_FUNC), (b"g", LOCAL_FUNC), (b"g32", GLOBAL_OBJECT),
                             (b"", GLOBAL_FUNC), (b"32", GLOBAL_FUNC)]),
        "non-ascii": elf_image([(b"\xc3\x9cber", GLOBAL_FUNC), (b"\xc3\xbcber32", GLOBAL_FUNC), (b"\xff", GLOBAL_FUNC),
                                (b"\xff32", GLOBAL_FUNC)]),
        # GB18030: "32" completes the four-byte character that the first name ends with.
        "gb18030": elf_image([(b"f\x81\x30\x89", GLOBAL_FUNC), (b"f\xa8\xb2" b"2", GLOBAL_FUNC),
                              (b"\x81\x30", GLOBAL_FUNC), (b"\x81\x30\x33\x32", GLOBAL_FUNC)]),
        "turkish": elf_image([(b"INIT", GLOBAL_FUNC), (b"init32", GLOBAL_FUNC), (b"LINK", GLOBAL_FUNC),
                              (b"l\xc4\xb1nk32", GLOBAL_FUNC)]),
        "empty-table": elf_image([]),
    }
    images["extended-numbering"] = with_extended_numbering(images["twins"])
    # The other classes and byte orders, each with twins and decoys.
    symbols = [(b"foo", GLOBAL_FUNC), (b"FOO32", GLOBAL_FUNC), (b"bar", GLOBAL_FUNC), (b"bar32", WEAK_FUNC),
               (b"x32", GLOBAL_FUNC), (b"x3232", GLOBAL_FUNC)]
    for kind, (is64, big_endian) in KINDS.items():
        images[kind.replace(" ", "-")] = elf_image(symbols, is64, big_endian)
    # Static libraries: twins across members, a long name, an odd-sized member.
    members = [(b"crc.o", elf_image([(b"crc", GLOBAL_FUNC)])),
               (b"a-long-member-name-crc32.o", elf_image([(b"CRC32", GLOBAL_FUNC)], True, False) + b"\0")]
    archives = {"gnu-archive": gnu_archive(members), "bsd-archive": bsd_archive(members)}
    # The same with a zero byte in each field of the first member's header in turn: name, date,
    # owner, group, mode, size and end marker, so that every message quoting a field meets one.
    gnu = archives["gnu-archive"]
    first = gnu.index(b"crc.o/")
    for field, at in {"name": 2, "date": 16, "owner": 28, "group": 34, "mode": 40, "size": 49, "end": 58}.items():
        archives["gnu-archive-zero-in-" + field] = gnu[:first + at] + b"\0" + gnu[first + at + 1:]
    for name, image in archives.items():
        with open(os.path.join(folder, name + ".a"), "wb") as seed:
            seed.write(image)
    for name, image in images.items():
        with open(os.path.join(folder, name + ".elf"), "wb") as seed:
            seed.write(image)
    # A thin archive: headers and the name table alone, its members' files not read by the fuzzer.
    thin = gnu_archive(members).replace(b"!<arch>\n", b"!<thin>\n", 1)
    with open(os.path.join(folder, "thin-archive.a"), "wb") as seed:
        seed.write(thin)
    # Objects as link-time optimisation writes them, where the compilers are there: LLVM bitcode and
    # a slim GCC LTO object, alone and as members.
    lto_source = os.path.join(folder, "lto-source.c")
    with open(lto_source, "w") as source:
        source.write("int crc(int x) { return x; }\nint CRC32(int x) { return x + 1; }\nint data = 1;\n"
                     "__attribute__((weak)) int w(void) { return 0; }\n")
    lto = {}
    for name, command in {"clang-lto.bc": ["clang", "-flto", "-O1"], "clang-thinlto.bc": ["clang", "-flto=thin", "-O1"],
                          "gcc-lto.o": ["gcc", "-flto", "-O1"]}.items():
        if shutil.which(command[0]):
            subprocess.run([*command, "-c", lto_source, "-o", os.path.join(folder, name)], check=True,
                           capture_output=True)
            with open(os.path.join(folder, name), "rb") as built:
                lto[name.encode()] = built.read()
    os.remove(lto_source)
    if lto:
        with open(os.path.join(folder, "lto-archive.a"), "wb") as seed:
            seed.write(gnu_archive(list(lto.items())))
    fixtures = os.path.join(ROOT, "tests", "fixtures", "toolchain")
    sources = [os.path.join(fixtures, name) for name in sorted(os.listdir(fixtures)) if not name.endswith(".c")]
    for source in sources + [os.path.join(ROOT, "examples", "sensor-hub.elf")]:
        if os.path.getsize(source) <= 64 << 10:  # the fuzzer takes inputs of a few KB
            shutil.copy(source, os.path.join(folder, os.path.basename(source)))


if __name__ == "__main__":
    main()

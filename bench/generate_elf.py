#!/usr/bin/env python3
"""Writes a large ELF file for the benchmark, and the report it must give.

    generate_elf.py N OUT.elf OUT.expected [SEED] [--debug-bytes BYTES] [--kind 32be|32le|64be|64le]
                    [--strings hash|table] [--others M]

The file is 32-bit big-endian (PowerPC) unless --kind says otherwise; 64le is an x86-64 file.

The file holds about N global functions with names as firmware has them (prefixes, snake_case and
camelCase, 8 to 40 bytes), about 2 % of them with a "32" twin in another letter case, near misses
(x3, x_32, x64), short chains (x, x32, x3232), duplicates, and decoys that must not count: local
and weak functions and global objects, some named like a twin. Linkers write the string table in
hash order, not in symbol order, so the names here are placed in a shuffled order too; with
--strings table they follow the symbol table instead, as some toolchains write them, which is the
easy case for the caches.

With --others the file also holds M local functions and global objects whose mangled C++ names
(60 to 90 bytes) make up most of its string table, as in an unstripped C++ program; they are spread
among the functions in symbol-table order, and their names among theirs in the string table.

With --debug-bytes the file also carries a .debug_info section of that many incompressible bytes
before the symbol table, as unstripped builds do: data the scan never needs to read.

The expected report is computed here from the symbol list, independently of the tool: every
gathered global function name whose lowercase form followed by "32" is also gathered.
"""

import random
import struct
import sys

GLOBAL_FUNC = 0x12
LOCAL_FUNC = 0x02
WEAK_FUNC = 0x22
GLOBAL_OBJECT = 0x11

TEXT_SECTION = 1
DATA_SECTION = 2

PREFIXES = ["", "", "", "hal_", "drv_", "os_", "net_", "usb_", "Fs", "Gpio", "__", "_", "Rtos", "cfg_", "isr_"]
WORDS = ["init", "read", "write", "open", "close", "buffer", "sensor", "config", "reset", "timer", "irq",
         "dma", "spi", "uart", "flash", "erase", "page", "block", "packet", "queue", "task", "mutex", "lock",
         "unlock", "status", "register", "value", "frame", "crc", "check", "handle", "event", "clock",
         "power", "mode", "table", "entry", "index", "count", "state", "update", "get", "set", "send"]


def random_name(rng):
    """A name of 8 to 40 bytes in snake_case or camelCase, with an optional prefix."""
    while True:
        words = [rng.choice(WORDS) for _ in range(rng.randint(1, 5))]
        if rng.random() < 0.5:
            body = "_".join(words)
        else:
            body = words[0] + "".join(word.capitalize() for word in words[1:])
        name = rng.choice(PREFIXES) + body + "_" + format(rng.getrandbits(20), "x")
        if 8 <= len(name) <= 40:
            return name


def vary_case(rng, name):
    return "".join(c.upper() if rng.random() < 0.5 else c.lower() for c in name)


def build_symbols(count, rng):
    """(name, st_info) pairs in symbol-table order."""
    used = set()
    symbols = []

    def fresh():
        while True:
            name = random_name(rng)
            if name.lower() not in used:
                used.add(name.lower())
                return name

    while len(symbols) < count:
        roll = rng.random()
        name = fresh()
        if roll < 0.02:  # a twin pair, in either order, the twin in another letter case
            pair = [(name, GLOBAL_FUNC), (vary_case(rng, name) + "32", GLOBAL_FUNC)]
            rng.shuffle(pair)
            symbols += pair
        elif roll < 0.025:  # near misses
            symbols += [(name, GLOBAL_FUNC), (name + "3", GLOBAL_FUNC), (name + "_32", GLOBAL_FUNC),
                        (name + "64", GLOBAL_FUNC)]
        elif roll < 0.028:  # a short chain
            symbols += [(name, GLOBAL_FUNC), (name + "32", GLOBAL_FUNC), (vary_case(rng, name) + "3232", GLOBAL_FUNC)]
        elif roll < 0.033:  # a duplicate
            symbols += [(name, GLOBAL_FUNC), (name, GLOBAL_FUNC)]
        elif roll < 0.043:  # a decoy twin: not a global function, so it must not count
            symbols += [(name, GLOBAL_FUNC), (name + "32", rng.choice([LOCAL_FUNC, WEAK_FUNC, GLOBAL_OBJECT]))]
        elif roll < 0.10:  # other decoys
            symbols.append((name, rng.choice([LOCAL_FUNC, WEAK_FUNC, GLOBAL_OBJECT])))
        else:
            symbols.append((name, GLOBAL_FUNC))
    return symbols


def other_symbols(count, rng):
    """`count` local functions and global objects with mangled C++ names of about 60 to 90 bytes, as
    an unstripped program holds many more of than global functions; none of them is compared."""
    symbols = []
    for index in range(count):
        words = [rng.choice(WORDS) for _ in range(5)]
        namespace = words[0] + "_detail"
        klass = words[1].capitalize() + words[2].capitalize() + "Impl"
        method = words[3] + "_" + words[4]
        name = "_ZN%d%s%d%s%d%sEPKNS_%d%sEi_%x" % (len(namespace), namespace, len(klass), klass, len(method), method,
                                                   len(klass), klass, index)
        symbols.append((name, LOCAL_FUNC if index % 2 == 0 else GLOBAL_OBJECT))
    return symbols


def expected_report(symbols):
    gathered = [name for name, info in symbols if info == GLOBAL_FUNC]
    folded = {name.lower() for name in gathered}
    return [name for name in gathered if name.lower() + "32" in folded]


def symbol_table_order(symbols):
    """Local symbols first, as the ELF standard asks; the rest keep their order."""
    return [s for s in symbols if s[1] == LOCAL_FUNC] + [s for s in symbols if s[1] != LOCAL_FUNC]


# (64-bit, big-endian, e_machine) of each kind.
KINDS = {"32be": (False, True, 20), "32le": (False, False, 40), "64be": (True, True, 22), "64le": (True, False, 62)}


def elf_image(symbols, rng, debug_bytes=0, kind="32be", string_order="hash"):
    if string_order == "hash":
        unique_names = sorted({name for name, _ in symbols})
        rng.shuffle(unique_names)  # hash order, as linkers write it
    else:
        unique_names = list(dict.fromkeys(name for name, _ in symbols))
    strtab = bytearray(b"\0")
    name_offsets = {}
    for name in unique_names:
        name_offsets[name] = len(strtab)
        strtab += name.encode() + b"\0"

    is64, big_endian, machine = KINDS[kind]
    order = ">" if big_endian else "<"
    symbol_bytes = 24 if is64 else 16
    symtab = bytearray(symbol_bytes)
    for index, (name, info) in enumerate(symbols):
        section = DATA_SECTION if info == GLOBAL_OBJECT else TEXT_SECTION
        if is64:
            symtab += struct.pack(order + "IBBHQQ", name_offsets[name], info, 0, section, 0x10000 + 16 * index, 16)
        else:
            symtab += struct.pack(order + "IIIBBH", name_offsets[name], 0x10000 + 16 * index, 16, info, 0, section)

    shstrtab = b"\0.text\0.data\0.symtab\0.strtab\0.shstrtab\0.debug_info\0"
    # sh_name offsets into shstrtab, sh_type, contents, sh_link, sh_info, sh_entsize
    first_global = 1 + sum(1 for _, info in symbols if info == LOCAL_FUNC)
    sections = [(1, 1, b"\x60\x00\x00\x00" * 64, 0, 0, 0), (7, 1, bytes(64), 0, 0, 0)]
    string_table_index = 4
    if debug_bytes:
        chunk = 1 << 20
        debug = b"".join(rng.randbytes(min(chunk, debug_bytes - start)) for start in range(0, debug_bytes, chunk))
        sections.append((39, 1, debug, 0, 0, 0))
        string_table_index += 1
    sections += [(13, 2, bytes(symtab), string_table_index, first_global, symbol_bytes),
                 (21, 3, bytes(strtab), 0, 0, 0), (29, 3, shstrtab, 0, 0, 0)]
    header = bytearray(b"\x7fELF" + bytes([2 if is64 else 1, 2 if big_endian else 1, 1]) + bytes(9))
    if is64:
        shoff, shentsize, section_format = 64, 64, order + "IIQQQQIIQQ"
        header += struct.pack(order + "HHIQQQIHHHHHH", 2, machine, 1, 0x10000, 0, shoff, 0, 64, 0, 0, shentsize,
                              len(sections) + 1, len(sections))
    else:
        shoff, shentsize, section_format = 52, 40, order + "IIIIIIIIII"
        header += struct.pack(order + "HHIIIIIHHHHHH", 2, machine, 1, 0x10000, 0, shoff, 0, 52, 0, 0, shentsize,
                              len(sections) + 1, len(sections))
    table = bytearray(shentsize)
    contents = bytearray()
    offset = shoff + shentsize * (len(sections) + 1)
    for sh_name, sh_type, data, link, info, entsize in sections:
        flags = 6 if sh_name == 1 else (3 if sh_name == 7 else 0)
        table += struct.pack(section_format, sh_name, sh_type, flags, 0, offset + len(contents), len(data), link,
                             info, 4, entsize)
        contents += data
    return bytes(header + table + contents)


def main():
    arguments = sys.argv[1:]
    options = {"--debug-bytes": "0", "--kind": "32be", "--strings": "hash", "--others": "0"}
    for option in options:
        if option in arguments:
            at = arguments.index(option)
            options[option] = arguments[at + 1]
            del arguments[at:at + 2]
    debug_bytes = int(options["--debug-bytes"])
    if options["--kind"] not in KINDS or options["--strings"] not in ("hash", "table"):
        sys.exit(__doc__)
    if len(arguments) not in (3, 4):
        sys.exit(__doc__)
    count = int(arguments[0])
    rng = random.Random(int(arguments[3]) if len(arguments) == 4 else 32)
    symbols = build_symbols(count, rng)
    others = other_symbols(int(options["--others"]), rng)
    if others:
        # Spread among the functions, then local symbols first as the standard asks.
        spread = [None] * (len(symbols) + len(others))
        for at in rng.sample(range(len(spread)), len(others)):
            spread[at] = True
        functions, extra = iter(symbols), iter(others)
        symbols = [next(extra) if slot else next(functions) for slot in spread]
    symbols = symbol_table_order(symbols)
    with open(arguments[1], "wb") as image:
        image.write(elf_image(symbols, rng, debug_bytes, options["--kind"], options["--strings"]))
    with open(arguments[2], "wb") as expected:
        expected.write(b"".join(name.encode() + b"\r\n" for name in expected_report(symbols)))


if __name__ == "__main__":
    main()

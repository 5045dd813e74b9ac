"""Writes small ELF files for the end-to-end tests, of either class and byte order (32-bit
big-endian unless told otherwise).

Layout: the file header, the section header table (null section first), then each section's
contents in order: [1] .text, [2] .symtab linked to [4] .strtab, [3] .shstrtab. The section names
come first, and the names of the symbols end the file.
"""

import struct

GLOBAL_FUNC = 0x12
LOCAL_FUNC = 0x02
WEAK_FUNC = 0x22
GLOBAL_OBJECT = 0x11

# (64-bit, big-endian) for each kind of file.
KINDS = {"32-bit big-endian": (False, True), "32-bit little-endian": (False, False),
         "64-bit big-endian": (True, True), "64-bit little-endian": (True, False)}


def string_table(names):
    table = bytearray(b"\0")
    offsets = []
    for name in names:
        offsets.append(len(table))
        table += name + b"\0"
    return bytes(table), offsets


def elf_image(symbols, is64=False, big_endian=True):
    """symbols: (name bytes, st_info) pairs, in symbol-table order."""
    order = ">" if big_endian else "<"
    strtab, name_offsets = string_table([name for name, _ in symbols])
    symbol_bytes = 24 if is64 else 16
    symtab = bytearray(symbol_bytes)
    for (_, info), name_offset in zip(symbols, name_offsets):
        if is64:
            symtab += struct.pack(order + "IBBHQQ", name_offset, info, 0, 1, 0, 0)
        else:
            symtab += struct.pack(order + "IIIBBH", name_offset, 0, 0, info, 0, 1)
    shstrtab, _ = string_table([b".text", b".symtab", b".shstrtab", b".strtab"])
    sections = [(1, b"\x60" * 8, 0, 0), (2, bytes(symtab), 4, symbol_bytes), (3, shstrtab, 0, 0), (3, strtab, 0, 0)]

    count = len(sections) + 1
    header = bytearray(b"\x7fELF" + bytes([2 if is64 else 1, 2 if big_endian else 1, 1]) + bytes(9))
    if is64:
        shoff, shentsize = 64, 64
        header += struct.pack(order + "HHIQQQIHHHHHH", 1, 62, 1, 0, 0, shoff, 0, 64, 0, 0, shentsize, count, 3)
        section_format = order + "IIQQQQIIQQ"
    else:
        shoff, shentsize = 52, 40
        header += struct.pack(order + "HHIIIIIHHHHHH", 1, 20, 1, 0, 0, shoff, 0, 52, 0, 0, shentsize, count, 3)
        section_format = order + "IIIIIIIIII"
    table = bytearray(shentsize)
    contents = bytearray()
    offset = shoff + shentsize * count
    for sh_type, data, link, entsize in sections:
        table += struct.pack(section_format, 0, sh_type, 0, 0, offset + len(contents), len(data), link, 0, 1, entsize)
        contents += data
    return bytes(header + table + contents)


def function_image(names, is64=False, big_endian=True):
    """An image whose symbols are all global functions with the given names."""
    return elf_image([(name, GLOBAL_FUNC) for name in names], is64, big_endian)

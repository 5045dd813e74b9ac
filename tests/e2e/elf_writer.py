"""Writes small 32-bit big-endian ELF files for the end-to-end tests.

Layout: the file header, the section header table (null section first), then each section's
contents in order: [1] .text, [2] .symtab linked to [4] .strtab, [3] .shstrtab. The section names
come first, and the names of the symbols end the file.
"""

import struct

GLOBAL_FUNC = 0x12
LOCAL_FUNC = 0x02
WEAK_FUNC = 0x22
GLOBAL_OBJECT = 0x11


def string_table(names):
    table = bytearray(b"\0")
    offsets = []
    for name in names:
        offsets.append(len(table))
        table += name + b"\0"
    return bytes(table), offsets


def elf_image(symbols):
    """symbols: (name bytes, st_info) pairs, in symbol-table order."""
    strtab, name_offsets = string_table([name for name, _ in symbols])
    symtab = bytearray(16)
    for (_, info), name_offset in zip(symbols, name_offsets):
        symtab += struct.pack(">IIIBBH", name_offset, 0, 0, info, 0, 1)
    shstrtab, _ = string_table([b".text", b".symtab", b".shstrtab", b".strtab"])
    sections = [(1, b"\x60" * 8, 0, 0), (2, bytes(symtab), 4, 16), (3, shstrtab, 0, 0), (3, strtab, 0, 0)]

    shoff = 52
    count = len(sections) + 1
    header = bytearray(b"\x7fELF\x01\x02\x01" + bytes(9))
    header += struct.pack(">HHIIIIIHHHHHH", 1, 20, 1, 0, 0, shoff, 0, 52, 0, 0, 40, count, 3)
    table = bytearray(40)
    contents = bytearray()
    offset = shoff + 40 * count
    for sh_type, data, link, entsize in sections:
        table += struct.pack(">IIIIIIIIII", 0, sh_type, 0, 0, offset + len(contents), len(data), link, 0, 1, entsize)
        contents += data
    return bytes(header + table + contents)


def function_image(names):
    """An image whose symbols are all global functions with the given names."""
    return elf_image([(name, GLOBAL_FUNC) for name in names])

"""Writes `ar` archives (static libraries) in the layouts toolchains use, for tests and seeds."""


def _header(name_field, size):
    header = name_field.ljust(16) + b"0".ljust(12) + b"0".ljust(6) + b"0".ljust(6) + b"644".ljust(8)
    return header + str(size).encode().ljust(10) + b"`\n"


def _member(name_field, data):
    """A header and its data, with the pad byte that keeps the next header on an even offset."""
    return _header(name_field, len(data)) + data + (b"\n" if len(data) % 2 else b"")


def gnu_archive(members, index=True):
    """The System V/GNU layout: a symbol index "/", names of 16 bytes and more in a "//" table."""
    long_names, fields = b"", []
    for name, _ in members:
        if len(name) < 16:
            fields.append(name + b"/")
        else:
            fields.append(b"/" + str(len(long_names)).encode())
            long_names += name + b"/\n"
    archive = b"!<arch>\n"
    if index:
        archive += _member(b"/", b"\0\0\0\0")
    if long_names:
        archive += _member(b"//", long_names)
    for field, (_, data) in zip(fields, members):
        archive += _member(field, data)
    return archive


def bsd_archive(members):
    """The BSD layout: a "__.SYMDEF" index, names longer than 16 bytes before the data ("#1/<n>")."""
    archive = b"!<arch>\n" + _member(b"__.SYMDEF", b"\0" * 8)
    for name, data in members:
        if len(name) <= 16 and b" " not in name:
            archive += _member(name, data)
        else:
            padded = name + b"\0" * (4 - len(name) % 4)
            archive += _member(b"#1/" + str(len(padded)).encode(), padded + data)
    return archive


def thin_archive(names, sizes=None):
    """A thin archive, as `ar --thin` writes it: its members' names (paths) in the "//" table, and
    headers alone, each giving its file's size; the files themselves are elsewhere."""
    table = b"".join(name + b"/\n" for name in names)
    archive = b"!<thin>\n" + _member(b"//", table)
    offset = 0
    for index, name in enumerate(names):
        archive += _header(b"/" + str(offset).encode(), (sizes or [0] * len(names))[index])
        offset += len(name) + 2
    return archive

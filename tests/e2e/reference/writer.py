# writer.py - builds small archives from Python (stored or ready-made packed data, volume sets, the old layout) for zok to read.
import struct

from .blocks import (ARC_VOLUME, BLOCK_FILE, BLOCK_HAS_DATA, BLOCK_MAIN, FILE_CONT_NEXT, FILE_CONT_PREV, FILE_DICT_DIR,
                     FILE_ENCRYPTED, FILE_SOLID, MARKER, OLD_SIGNATURE)
from .cipher import encipher
from .crc import crc32, crc_register, head_check, old_checksum

DOS_TIME = (2001 - 1980) << 25 | 7 << 21 | 14 << 16 | 12 << 11 | 34 << 5 | 56 // 2   # 2001-07-14 12:34:56


def main_header(flags=0, reserved1=0, av_pos=0):
    body = struct.pack("<BHHHI", BLOCK_MAIN, flags, 13, reserved1, av_pos)
    return struct.pack("<H", head_check(body)) + body


def file_header(name, pack_size, unp_size, crc, flags=0, method=0x30, attr=0x20, time=DOS_TIME, unp_ver=20, host_os=0):
    raw_name = name.encode("latin-1")
    body = struct.pack("<BHHIIBIIBBHI", BLOCK_FILE, flags | BLOCK_HAS_DATA, 32 + len(raw_name), pack_size, unp_size,
                       host_os, crc, time, unp_ver, method, len(raw_name), attr)
    check = (crc_register(raw_name, crc_register(body)) ^ 0xFFFFFFFF) & 0xFFFF
    return struct.pack("<H", check) + body + raw_name


class Item:
    """One member to write: a file (data), or a directory (data None)."""

    def __init__(self, name, data=None, password=None, packed=None, method=0x30, solid=False, attr=None, time=DOS_TIME,
                 dict_code=0, comment=None, host_os=0):
        self.name, self.data, self.password, self.dict_code = name, data, password, dict_code
        self.comment, self.host_os = comment, host_os
        self.packed, self.method, self.solid, self.time = packed, method, solid, time
        self.attr = attr if attr is not None else (0x10 if data is None else 0x20)

    def entry(self):
        """The header flags and the packed bytes of this member."""
        if self.data is None:
            return FILE_DICT_DIR, b""
        flags = (FILE_SOLID if self.solid else 0) | self.dict_code
        packed = self.data if self.packed is None else self.packed
        if self.password is not None:
            flags |= FILE_ENCRYPTED
            packed = encipher(packed, self.password)
        return flags, packed


def comment_block(text):
    body = struct.pack("<BHHHBBH", 0x75, 0, 13 + len(text), len(text), 15, 0x30, crc32(text) & 0xFFFF)
    return struct.pack("<H", head_check(body)) + body + text


def raw_block(head_type, flags=0, fixed=b"", data=b""):
    """A block of any type: 7-byte prefix, add_size when it carries data, further fixed bytes, then the data."""
    if data:
        flags |= BLOCK_HAS_DATA
    size = 7 + (4 if flags & BLOCK_HAS_DATA else 0) + len(fixed)
    body = struct.pack("<BHH", head_type, flags, size) + (struct.pack("<I", len(data)) if flags & BLOCK_HAS_DATA else b"")
    body += fixed
    return struct.pack("<H", head_check(body)) + body + data


def av_block(data):
    body = struct.pack("<BHHBBBI", 0x76, 0x4000, 14 + len(data), 20, 0x30, 20, crc32(data))
    return struct.pack("<H", head_check(body)) + body + data


def archive(items, main_flags=0, comment=None, between=None, av=None, sfx=b""):
    """A whole archive; `between` maps an item index to raw blocks written after that item's data."""
    between = between or {}
    flags = main_flags | (0x02 if comment is not None else 0) | (0x20 if av is not None else 0)
    head = main_header(flags)
    if comment is not None:
        block = comment_block(comment)
        body = bytearray(head[2:])
        body[3:5] = struct.pack("<H", 13 + len(block))
        head = struct.pack("<H", head_check(bytes(body))) + bytes(body) + block
    out = bytearray(sfx + MARKER + head)
    for index, it in enumerate(items):
        flags, packed = it.entry()
        data = it.data or b""
        name_block = file_header(it.name, len(packed), len(data), crc32(data), flags, it.method, it.attr, it.time,
                                 host_os=it.host_os)
        if it.comment is not None:
            block = comment_block(it.comment)
            fixed = bytearray(name_block[2:32])
            fixed[1:3] = struct.pack("<H", flags | BLOCK_HAS_DATA | 0x08)
            fixed[3:5] = struct.pack("<H", len(name_block) + len(block))
            raw_name = name_block[32:]
            check = (crc_register(raw_name, crc_register(bytes(fixed))) ^ 0xFFFFFFFF) & 0xFFFF
            name_block = struct.pack("<H", check) + bytes(fixed) + raw_name + block
        out += name_block + packed
        for block in between.get(index, []):
            out += block
    if av is not None:
        pos = len(out)
        out[len(sfx) + 7 + 9:len(sfx) + 7 + 13] = struct.pack("<I", pos)
        out[len(sfx) + 7:len(sfx) + 9] = struct.pack("<H", head_check(bytes(out[len(sfx) + 9:len(sfx) + 20])))
        out += av_block(av)
    return bytes(out)


def with_recovery(data, sectors=2, sfx_offset=0):
    """Appends a recovery record (check words and XOR parity over 512-byte sectors) and sets ARC_RECOVERY."""
    out = bytearray(data)
    main = sfx_offset + 7
    flags = struct.unpack_from("<H", out, main + 3)[0] | 0x40
    out[main + 3:main + 5] = struct.pack("<H", flags)
    out[main:main + 2] = struct.pack("<H", head_check(bytes(out[main + 2:main + 13])))
    total = (len(out) + 511) // 512
    words, parity = bytearray(), [bytearray(512) for _ in range(sectors)]
    for k in range(total):
        sector = bytes(out[k * 512:(k + 1) * 512]).ljust(512, b"\0")
        words += struct.pack("<H", crc_register(sector) & 0xFFFF)
        slot = parity[k % sectors]
        for i, b in enumerate(sector):
            slot[i] ^= b
    fixed = struct.pack("<BHI", 20, sectors, total) + b"Protect!"
    return bytes(out) + raw_block(0x78, 0xC000, fixed, bytes(words) + b"".join(parity))


def volume_set(items, cut):
    """Stored volumes: each volume holds at most `cut` packed bytes of data; members are cut across them."""
    volumes, current, room = [], [], cut
    for it in items:
        flags, packed = it.entry()
        data = it.data or b""
        pos, first = 0, True
        if room == 0 and current:
            volumes.append(current)
            current, room = [], cut
        while True:
            take = min(room, len(packed) - pos)
            last = pos + take >= len(packed)
            f = flags | (0 if first else FILE_CONT_PREV) | (0 if last else FILE_CONT_NEXT)
            crc = crc32(data) if last else 0xFFFFFFFF
            current.append(file_header(it.name, take, len(data), crc, f, it.method, it.attr, it.time)
                           + packed[pos:pos + take])
            pos += take
            room -= take
            first = False
            if last:
                break
            volumes.append(current)
            current, room = [], cut
    volumes.append(current)
    return [MARKER + main_header(ARC_VOLUME) + b"".join(v) for v in volumes]


def old_archive(items, comment=None, version=2):
    """The old layout: stored members with the 16-bit checksum, no check values on headers; optional archive and
    file comments (plain text behind a 16-bit length)."""
    head = b"" if comment is None else struct.pack("<H", len(comment)) + comment
    out = bytearray(OLD_SIGNATURE + struct.pack("<HB", 7 + len(head), 0x02 if comment is not None else 0) + head)
    for it in items:
        data = it.data or b""
        raw_name = it.name.encode("latin-1")
        note = b"" if it.comment is None else struct.pack("<H", len(it.comment)) + it.comment
        flags = 0x08 if it.comment is not None else 0
        out += struct.pack("<IIHHIBBBBB", len(data), len(data), old_checksum(data), 21 + len(raw_name) + len(note),
                           it.time, it.attr, flags, version, len(raw_name), 0) + raw_name + note + data
    return bytes(out)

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

    def __init__(self, name, data=None, password=None, packed=None, method=0x30, solid=False, attr=None, time=DOS_TIME):
        self.name, self.data, self.password = name, data, password
        self.packed, self.method, self.solid, self.time = packed, method, solid, time
        self.attr = attr if attr is not None else (0x10 if data is None else 0x20)

    def entry(self):
        """The header flags and the packed bytes of this member."""
        if self.data is None:
            return FILE_DICT_DIR, b""
        flags = FILE_SOLID if self.solid else 0
        packed = self.data if self.packed is None else self.packed
        if self.password is not None:
            flags |= FILE_ENCRYPTED
            packed = encipher(packed, self.password)
        return flags, packed


def archive(items, main_flags=0):
    out = bytearray(MARKER + main_header(main_flags))
    for it in items:
        flags, packed = it.entry()
        data = it.data or b""
        out += file_header(it.name, len(packed), len(data), crc32(data), flags, it.method, it.attr, it.time)
        out += packed
    return bytes(out)


def volume_set(items, cut):
    """Stored volumes: each volume holds at most `cut` packed bytes of data; members are cut across them."""
    volumes, current, room = [], [], cut
    for it in items:
        flags, packed = it.entry()
        data = it.data or b""
        pos, first = 0, True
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


def old_archive(items):
    """The old layout: stored members with the 16-bit checksum, no check values on headers."""
    out = bytearray(OLD_SIGNATURE + struct.pack("<HB", 7, 0))
    for it in items:
        data = it.data or b""
        raw_name = it.name.encode("latin-1")
        out += struct.pack("<IIHHIBBBBB", len(data), len(data), old_checksum(data), 21 + len(raw_name), it.time,
                           it.attr, 0, 2, len(raw_name), 0) + raw_name + data
    return bytes(out)

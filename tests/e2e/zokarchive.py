"""zokarchive - a test-side writer of small archives with stored members, for unusual and damaged fixtures.

Only what tests need: stored data (method '0'), any flags, names and sizes a test wants to
forge, and volume sets with members cut across volumes. Header check values are computed
as the format defines them (low 16 bits of the complemented CRC-32 of the header bytes
after head_crc), so that the reader accepts what a test does not deliberately break.
"""
import struct
import zlib

MARKER = b"Zok!\x1a\x07\x00"

ARC_VOLUME = 0x01
ARC_SOLID = 0x08

FILE_CONT_PREV = 0x01
FILE_CONT_NEXT = 0x02
FILE_ENCRYPTED = 0x04
FILE_SOLID = 0x10
FILE_DICT_DIR = 0xE0
BLOCK_HAS_DATA = 0x8000

ATTR_READONLY = 0x01
ATTR_VOLUME = 0x08
ATTR_DIRECTORY = 0x10
ATTR_ARCHIVE = 0x20

# 2021-06-15 12:30:10 as a packed DOS date and time.
DOS_TIME = ((2021 - 1980) << 25) | (6 << 21) | (15 << 16) | (12 << 11) | (30 << 5) | 5


def crc32(data):
    return zlib.crc32(data) & 0xFFFFFFFF


def main_header(flags=0):
    body = struct.pack("<BHHHI", 0x73, flags, 13, 0, 0)
    return MARKER + struct.pack("<H", crc32(body) & 0xFFFF) + body


class Member:
    """One file entry. Fields not given are derived from the data."""

    def __init__(self, name, data=b"", attr=ATTR_ARCHIVE, flags=0, unp_size=None, pack_size=None,
                 file_crc=None, unp_ver=20, method=0x30, time=DOS_TIME, packed=None, host_os=0):
        self.name = name.encode("latin-1") if isinstance(name, str) else name
        self.data = data
        self.packed = data if packed is None else packed
        self.attr = attr
        self.flags = flags
        self.unp_size = len(data) if unp_size is None else unp_size
        self.pack_size = len(self.packed) if pack_size is None else pack_size
        self.file_crc = crc32(data) if file_crc is None else file_crc
        self.unp_ver = unp_ver
        self.method = method
        self.time = time
        self.host_os = host_os

    def header(self):
        fixed = struct.pack("<BHHIIBIIBBHI", 0x74, self.flags | BLOCK_HAS_DATA, 32 + len(self.name),
                            self.pack_size & 0xFFFFFFFF, self.unp_size & 0xFFFFFFFF, self.host_os,
                            self.file_crc, self.time, self.unp_ver, self.method, len(self.name), self.attr)
        return struct.pack("<H", crc32(fixed + self.name) & 0xFFFF) + fixed + self.name

    def block(self):
        return self.header() + self.packed


def archive(members, flags=0):
    """The bytes of one archive (or volume) holding the given members."""
    return main_header(flags) + b"".join(m.block() for m in members)


def directory(name):
    return Member(name, b"", attr=ATTR_DIRECTORY, flags=FILE_DICT_DIR)


def volume_set(files, part_size, solid=False):
    """Splits stored files across volumes of at most part_size data bytes each.

    Returns the list of volume images, first volume first. A file cut at a volume end
    gets FILE_CONT_NEXT (and the CRC 0xFFFFFFFF) in the part that is cut and FILE_CONT_PREV
    in the part that continues; the last part carries the real CRC.
    """
    volumes, current, room = [], [], part_size
    flags = ARC_VOLUME | (ARC_SOLID if solid else 0)
    for index, (name, data) in enumerate(files):
        offset, cont_prev = 0, False
        member_flags = FILE_SOLID if solid and index > 0 else 0
        while True:
            piece = data[offset:offset + room]
            offset += len(piece)
            last = offset >= len(data)
            f = member_flags | (FILE_CONT_PREV if cont_prev else 0) | (0 if last else FILE_CONT_NEXT)
            current.append(Member(name, piece, flags=f, unp_size=len(data),
                                  file_crc=crc32(data) if last else 0xFFFFFFFF))
            room -= len(piece)
            if last:
                break
            volumes.append(archive(current, flags))
            current, room, cont_prev = [], part_size, True
        if room <= 0:
            volumes.append(archive(current, flags))
            current, room = [], part_size
    if current:
        volumes.append(archive(current, flags))
    return volumes


def volume_names(base, count):
    """BASE.ZOK, BASE.Z00, BASE.Z01, ... for a set of count volumes."""
    return [base + ".ZOK"] + ["%s.Z%02d" % (base, i) for i in range(count - 1)]


def patch_file_headers(image, change):
    """Walks the blocks of an archive image and lets change(index, flags) -> flags rewrite
    each FileHeader's flags; the header check values are recomputed. Returns the new image."""
    out = bytearray(image)
    pos, index = len(MARKER), 0
    pos += struct.unpack_from("<H", out, pos + 5)[0]  # past the main header (and its comment)
    while pos + 7 <= len(out):
        head_type, flags, head_size = struct.unpack_from("<BHH", out, pos + 2)
        add_size = struct.unpack_from("<I", out, pos + 7)[0] if flags & BLOCK_HAS_DATA else 0
        if head_type == 0x74:
            name_size = struct.unpack_from("<H", out, pos + 26)[0]
            struct.pack_into("<H", out, pos + 3, change(index, flags))
            covered = bytes(out[pos + 2:pos + 32 + name_size])
            struct.pack_into("<H", out, pos, crc32(covered) & 0xFFFF)
            index += 1
        pos += head_size + add_size
    return bytes(out)


def old_checksum(data):
    s = 0
    for b in data:
        s = (s + b) & 0xFFFF
        s = ((s << 1) | (s >> 15)) & 0xFFFF
    return s


def old_archive(files):
    """An archive of the old (1.3) layout with stored members: [(name, data[, checksum])]."""
    out = b"ZQ~^" + struct.pack("<HB", 7, 0)
    for entry in files:
        name, data = entry[0].encode("latin-1"), entry[1]
        check = entry[2] if len(entry) > 2 else old_checksum(data)
        out += struct.pack("<IIHHIBBBBB", len(data), len(data), check, 21 + len(name), DOS_TIME,
                           ATTR_ARCHIVE, 0, 2, len(name), 0) + name + data
    return out

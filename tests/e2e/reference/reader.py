# reader.py - reads a whole archive (or volume set) with the reference block walker, ciphers and decoder: every member decoded and its CRC checked.
import os
import struct

from . import blocks
from .blocks import Archive, next_volume_name
from .cipher import Keys, decipher
from .crc import crc32, crc_register, old_checksum
from .decode20 import Decoder


class Member:
    def __init__(self, entry, parts):
        self.entry = entry          # the header of the last part (it carries the real CRC and size)
        self.parts = parts          # the headers of all parts, in volume order
        self.name = entry.name
        self.data = None
        self.crc_ok = None
        self.problems = []
        self.stats = {}             # what the decoder met: symbol kinds, table reads, audio blocks

    @property
    def packed(self):
        return b"".join(p.data for p in self.parts)


def open_set(path):
    """Reads the archive at path and, for a volume set, every following volume that exists."""
    volumes = []
    while True:
        with open(path, "rb") as f:
            arc = Archive(f.read(), path)
        volumes.append(arc)
        if arc.main is None or not arc.main.head_flags & blocks.ARC_VOLUME:
            break
        # A set goes on while the last file entry of this volume continues.
        if not arc.entries or not arc.entries[-1].cont_next:
            break
        nxt = _existing(next_volume_name(path))
        if nxt is None:
            arc.problems.append("next volume %s missing" % next_volume_name(path))
            break
        path = nxt
    return volumes


def _existing(path):
    if os.path.exists(path):
        return path
    folder, name = os.path.split(path)
    for other in os.listdir(folder or "."):
        if other.upper() == name.upper():
            return os.path.join(folder, other)
    return None


def members(volumes):
    """Joins the volume parts of each member; returns (members, problems)."""
    out, problems, open_parts = [], [], None
    for arc in volumes:
        for e in arc.entries:
            if open_parts is not None:
                if not e.cont_prev or e.name != open_parts[0].name:
                    problems.append("%s: %s should continue %s" % (arc.path, e.name, open_parts[0].name))
                    open_parts = None
                else:
                    open_parts.append(e)
                    if not e.cont_next:
                        out.append(Member(e, open_parts))
                        open_parts = None
                    continue
            if e.cont_prev:
                problems.append("%s: %s continues a part that is not there" % (arc.path, e.name))
            if e.cont_next:
                open_parts = [e]
            else:
                out.append(Member(e, [e]))
    if open_parts is not None:
        problems.append("%s: the last part is missing" % open_parts[0].name)
    return out, problems


def extract(volumes, password=None):
    """Decodes every member of the set in archive order; returns (members, problems)."""
    mems, problems = members(volumes)
    decoder = Decoder()
    old = volumes[0].layout == 1
    for m in mems:
        e = m.entry
        if e.is_dir or e.file_attr & 0x18:
            m.data = b""
            continue
        packed = m.packed
        if e.encrypted:
            if password is None:
                m.problems.append("enciphered, no password given")
                continue
            packed = decipher(packed, password, e.unp_ver)
        if e.method == 0x30:
            m.data = packed[:e.unp_size]
        elif 16 <= e.unp_ver <= 20:
            large = e.dict_code != 0
            decoder.stats = {}
            m.data = decoder.decode_file(packed, e.unp_size, e.solid, large)
            m.stats = decoder.stats
        elif 13 <= e.unp_ver <= 15:
            m.problems.append("method 1.5 data is not decoded here")
            continue
        else:
            m.problems.append("unknown method (unp_ver %d)" % e.unp_ver)
            continue
        if old:
            m.crc_ok = old_checksum(m.data) == e.file_crc
        else:
            m.crc_ok = crc32(m.data) == e.file_crc
        if len(m.data) != e.unp_size:
            m.problems.append("decoded %d bytes, unp_size %d" % (len(m.data), e.unp_size))
        if not m.crc_ok:
            m.problems.append("CRC failed")
    return mems, problems


def comment_text(comment):
    """The text of a comment block (packed ones are decoded); None when it cannot be read."""
    if comment.method == 0x30:
        return comment.data
    if 16 <= comment.unp_ver <= 20 and comment.method <= 0x35:
        return Decoder().decode_file(comment.data, comment.unp_size, False)
    return None


def comment_problems(comment):
    """What is wrong with a comment block's text: its length and check value against the header."""
    text = comment_text(comment)
    if text is None:
        return ["comment text cannot be decoded (unp_ver %d method 0x%02X)" % (comment.unp_ver, comment.method)]
    out = []
    if len(text) != comment.unp_size:
        out.append("comment text of %d bytes, unp_size %d" % (len(text), comment.unp_size))
    if crc32(text) & 0xFFFF != comment.comm_crc:
        out.append("comment text check value wrong")
    return out


AV_DEFAULT_KEY = "ZAV1"     # the built-in authenticity key
AV_DATA_SIZE = 305


def authenticity(arc, key=AV_DEFAULT_KEY):
    """Reads the authenticity block of one archive or volume with the key and recomputes the archive check
    value over every byte before the block. Returns (fields, problems); fields is None without a readable block:
    a dict with form ("stored" or "packed"), time, modified, check, name, owner."""
    blk = next((b for b in arc.blocks if isinstance(b, blocks.AvBlock)), None)
    if blk is None:
        return None, ["%s: no authenticity block" % arc.path]
    problems = list(blk.problems)
    if (blk.head_flags, blk.unp_ver, blk.av_ver) != (0x4000, 20, 20):
        problems.append("authenticity header fields flags 0x%04X unp_ver %d av_ver %d"
                        % (blk.head_flags, blk.unp_ver, blk.av_ver))
    if blk.method == 0x30:
        if blk.head_size != 14 + AV_DATA_SIZE:
            problems.append("stored authenticity block of head_size %d" % blk.head_size)
        keys = Keys(key)
        raw = blk.data[:AV_DATA_SIZE].ljust(AV_DATA_SIZE, b"\0")
        plain = b"".join(keys.decipher_block(raw[i:i + 16]) for i in range(0, 304, 16)) + raw[304:]
        form = "stored"
    else:
        if blk.method != 0x34:
            problems.append("authenticity block method 0x%02X" % blk.method)
        plain = Decoder().decode_file(decipher(blk.data, key, 20), AV_DATA_SIZE, False)
        form = "packed"
    if crc32(plain) != blk.av_crc:
        problems.append("%s: authenticity data check value wrong" % arc.path)
        return None, problems
    if not arc.main.head_flags & blocks.ARC_AV or arc.main.av_pos != blk.pos:
        problems.append("%s: main header flags 0x%04X av_pos %d, block at %d"
                        % (arc.path, arc.main.head_flags, arc.main.av_pos, blk.pos))
    check = struct.unpack_from("<I", plain, 31)[0]
    if crc_register(arc.data[:blk.pos]) != check:
        problems.append("%s: archive check value 0x%08X does not match the archive" % (arc.path, check))
    if plain[35:65] != bytes(30):
        problems.append("%s: reserved authenticity bytes not zero" % arc.path)
    fields = {"form": form, "time": plain[0:30].rstrip(b"\0"), "modified": plain[30], "check": check,
              "name": plain[65:145].rstrip(b"\0"), "owner": plain[145:305].rstrip(b"\0")}
    return fields, problems

# reader.py - reads a whole archive (or volume set) with the reference block walker, ciphers and decoder: every member decoded and its CRC checked.
import os

from . import blocks
from .blocks import Archive, next_volume_name
from .cipher import decipher
from .crc import crc32, old_checksum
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

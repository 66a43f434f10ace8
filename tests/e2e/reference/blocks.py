# blocks.py - walks the block layout of an archive (marker, main header, file headers, comments, authenticity and recovery blocks) and verifies every check value.
import struct

from .crc import crc32, crc_register, head_check

MARKER = b"Zok!\x1a\x07\x00"
OLD_SIGNATURE = b"ZQ~^"

BLOCK_MAIN, BLOCK_FILE, BLOCK_COMMENT, BLOCK_AV, BLOCK_SUB, BLOCK_PROTECT = 0x73, 0x74, 0x75, 0x76, 0x77, 0x78
BLOCK_HAS_DATA, BLOCK_DROP_ON_UPDATE = 0x8000, 0x4000

ARC_VOLUME, ARC_COMMENT, ARC_LOCKED, ARC_SOLID = 0x01, 0x02, 0x04, 0x08
ARC_PACKED_COMMENT, ARC_AV, ARC_RECOVERY = 0x10, 0x20, 0x40

FILE_CONT_PREV, FILE_CONT_NEXT, FILE_ENCRYPTED, FILE_COMMENT, FILE_SOLID = 0x01, 0x02, 0x04, 0x08, 0x10
FILE_DICT_MASK, FILE_DICT_DIR = 0xE0, 0xE0

NAME_LIMIT = 259
SFX_CHUNK = 0x7FF0


class Block:
    """Any block: the common prefix, where it lies, and what the walk found wrong with it."""

    def __init__(self, pos, raw):
        self.pos = pos
        self.head_crc, self.head_type, self.head_flags, self.head_size = struct.unpack_from("<HBHH", raw, 0)
        self.add_size = struct.unpack_from("<I", raw, 7)[0] if self.head_flags & BLOCK_HAS_DATA and len(raw) >= 11 else 0
        self.crc_ok = None          # None: the block kind carries no verified check value
        self.problems = []

    @property
    def next_pos(self):
        return self.pos + self.head_size + self.add_size


class Comment(Block):
    """A comment block (inside the main header or a file header); `data` is the raw (maybe packed) text."""

    def __init__(self, pos, raw, data):
        super().__init__(pos, raw)
        self.unp_size, self.unp_ver, self.method, self.comm_crc = struct.unpack_from("<HBBH", raw, 7)
        self.crc_ok = head_check(raw[2:13]) == self.head_crc
        self.data = data
        self.text = data if self.method == 0x30 else None   # packed text is filled in by the reader
        if not self.crc_ok:
            self.problems.append("comment header check value wrong")


class MainHeader(Block):
    def __init__(self, pos, raw):
        super().__init__(pos, raw)
        self.reserved1, self.av_pos = struct.unpack_from("<HI", raw, 7)
        self.crc_ok = head_check(raw[2:13]) == self.head_crc
        self.comment = None
        if not self.crc_ok:
            self.problems.append("main header check value wrong")


class FileEntry(Block):
    def __init__(self, pos, raw, name_bytes, old_layout=False):
        super().__init__(pos, raw)
        (self.pack_size, self.unp_size, self.host_os, self.file_crc, self.file_time, self.unp_ver,
         self.method, self.name_size, self.file_attr) = struct.unpack_from("<IIBIIBBHI", raw, 7)
        self.raw_name = name_bytes
        self.comment = None
        self.data = b""
        self.volume = 0
        if not old_layout:
            # The check runs on the header as held after reading: name_size already limited to 259.
            held = raw[2:26] + struct.pack("<H", min(self.name_size, NAME_LIMIT)) + raw[28:32]
            self.crc_ok = (crc_register(name_bytes, crc_register(held)) ^ 0xFFFFFFFF) & 0xFFFF == self.head_crc
            if not self.crc_ok:
                self.problems.append("file header check value wrong")
        # Normalisation on reading.
        self.stored_attr = self.file_attr
        if self.host_os not in (0, 1, 2):
            self.file_attr = 0x10 if self.head_flags & FILE_DICT_MASK == FILE_DICT_DIR else 0x20
        if self.unp_ver < 20 and self.file_attr & 0x10:
            self.head_flags |= FILE_DICT_DIR
        self.name = name_bytes.decode("latin-1").replace("/", "\\")

    dict_code = property(lambda self: self.head_flags & FILE_DICT_MASK)
    is_dir = property(lambda self: self.dict_code == FILE_DICT_DIR)
    encrypted = property(lambda self: bool(self.head_flags & FILE_ENCRYPTED))
    solid = property(lambda self: bool(self.head_flags & FILE_SOLID))
    cont_prev = property(lambda self: bool(self.head_flags & FILE_CONT_PREV))
    cont_next = property(lambda self: bool(self.head_flags & FILE_CONT_NEXT))

    @property
    def dictionary_size(self):
        return 65536 << (self.dict_code >> 5)


class AvBlock(Block):
    def __init__(self, pos, raw, data):
        super().__init__(pos, raw)
        self.unp_ver, self.method, self.av_ver, self.av_crc = struct.unpack_from("<BBBI", raw, 7)
        self.crc_ok = head_check(raw[2:14]) == self.head_crc
        self.data = data    # enciphered with the authenticity key: reader.authenticity reads it
        if not self.crc_ok:
            self.problems.append("authenticity header check value wrong")


class ProtectBlock(Block):
    def __init__(self, pos, raw, data, covered):
        super().__init__(pos, raw)
        self.rec_version, self.rec_sectors, self.total_blocks = struct.unpack_from("<BHI", raw, 11)
        self.mark = raw[18:26]
        self.crc_ok = head_check(raw[2:26]) == self.head_crc
        p = self.problems
        if not self.crc_ok:
            p.append("recovery header check value wrong")
        if self.head_flags != 0xC000 or self.head_size != 26 or self.rec_version != 20 or self.mark != b"Protect!":
            p.append("recovery header fields wrong")
        if self.add_size != 2 * self.total_blocks + 512 * self.rec_sectors:
            p.append("recovery add_size is not 2 x total_blocks + 512 x rec_sectors")
        elif len(data) == self.add_size:
            self._verify(data, covered)

    def _verify(self, data, covered):
        sectors = (len(covered) + 511) // 512
        if sectors != self.total_blocks:
            self.problems.append("recovery record covers %d sectors, the archive has %d" % (self.total_blocks, sectors))
            return
        n = self.rec_sectors
        parity = [bytearray(512) for _ in range(n)]
        for k in range(sectors):
            sector = covered[k * 512:(k + 1) * 512].ljust(512, b"\0")
            word = crc_register(sector) & 0xFFFF
            if struct.unpack_from("<H", data, 2 * k)[0] != word:
                self.problems.append("recovery check word of sector %d wrong" % k)
                return
            slot = parity[k % n]
            for i, b in enumerate(sector):
                slot[i] ^= b
        base = 2 * sectors
        for s in range(n):
            if data[base + 512 * s:base + 512 * (s + 1)] != parity[s]:
                self.problems.append("recovery parity sector %d wrong" % s)


class Archive:
    """One archive file (or one volume), walked block by block."""

    def __init__(self, data, path=""):
        self.path = path
        self.data = data
        self.problems = []
        self.blocks = []
        self.entries = []
        self.main = None
        self.layout = 0
        self.sfx_offset = 0
        self.locate()
        if self.layout == 2:
            self.walk()
        elif self.layout == 1:
            self.walk_old()

    # Recognising the archive.
    def locate(self):
        d = self.data
        if len(d) < 7:
            self.problems.append("not an archive: shorter than 7 bytes")
            return
        if d[:4] == OLD_SIGNATURE:
            self.layout = 1
            return
        if d[:7] == MARKER:
            self.layout = 2
            return
        pos = 39
        for _ in range(4):
            chunk = d[pos:pos + SFX_CHUNK]
            if not chunk:
                break
            i = chunk.find(b"Z")
            while i >= 0:
                z = pos + i
                if chunk[i:i + 4] == OLD_SIGNATURE and d[28:32] == b"ZSFX":
                    self.layout, self.sfx_offset = 1, z
                    return
                if chunk[i:i + 7] == MARKER and i + 9 < len(chunk) and chunk[i + 9] == BLOCK_MAIN:
                    self.layout, self.sfx_offset = 2, z
                    return
                i = chunk.find(b"Z", i + 1)
            pos = pos + len(chunk) - 16
        self.problems.append("not an archive: no marker found")

    # The current layout.
    def walk(self):
        d = self.data
        base = self.sfx_offset + 7
        if len(d) < base + 13:
            self.problems.append("not an archive: main header cut off")
            self.layout = 0
            return
        main = MainHeader(base, d[base:base + 13])
        self.main = main
        self.blocks.append(main)
        if main.head_type != BLOCK_MAIN:
            main.problems.append("main header type is 0x%02X" % main.head_type)
        if main.head_flags & ARC_COMMENT:
            main.comment = self.find_comment(base + 13, base + main.head_size)
            if main.comment is None:
                main.problems.append("ARC_COMMENT set but no comment block inside the main header")
        pos = base + main.head_size
        if main.head_size < 13:
            main.problems.append("main head_size %d below 13" % main.head_size)
            pos = base + 13
        while pos < len(d):
            if len(d) - pos < 7:
                self.problems.append("%d stray bytes at the end (offset %d)" % (len(d) - pos, pos))
                break
            raw = d[pos:pos + 32]
            blk = Block(pos, raw)
            if blk.head_size < 7:
                self.problems.append("block at %d: head_size %d below 7 ends the walk" % (pos, blk.head_size))
                break
            if blk.next_pos <= pos:
                self.problems.append("block at %d: size wraps" % pos)
                break
            if blk.next_pos > len(d):
                self.problems.append("unexpected end of archive in the block at %d (type 0x%02X)" % (pos, blk.head_type))
            t = blk.head_type
            if t == BLOCK_FILE:
                blk = self.read_file(pos, raw)
                self.entries.append(blk)
            elif t == BLOCK_AV:
                blk = AvBlock(pos, d[pos:pos + 14], d[pos + 14:pos + blk.head_size])
                if main.av_pos != pos:
                    blk.problems.append("authenticity block at %d, main header av_pos %d" % (pos, main.av_pos))
            elif t == BLOCK_PROTECT:
                blk = ProtectBlock(pos, d[pos:pos + 26], d[pos + 26:pos + 26 + blk.add_size], d[:pos])
            self.blocks.append(blk)
            pos = blk.next_pos
        self.end_pos = pos

    def find_comment(self, pos, end):
        d = self.data
        while pos + 13 <= end:
            raw = d[pos:pos + 13]
            blk = Block(pos, raw)
            if blk.head_type == BLOCK_COMMENT:
                return Comment(pos, raw, d[pos + 13:pos + blk.head_size])
            if blk.head_size < 7:
                return None
            pos += blk.head_size
        return None

    def read_file(self, pos, raw):
        d = self.data
        if len(raw) < 32:
            blk = Block(pos, raw)
            blk.problems.append("file header cut off")
            return blk
        name_size = struct.unpack_from("<H", raw, 26)[0]
        name = d[pos + 32:pos + 32 + min(name_size, NAME_LIMIT)]
        entry = FileEntry(pos, raw, name)
        if entry.head_flags & FILE_COMMENT:
            entry.comment = self.find_comment(pos + 32 + name_size, pos + entry.head_size)
            if entry.comment is None:
                entry.problems.append("FILE_COMMENT set but no comment block after the name")
        start = pos + entry.head_size
        entry.data = d[start:start + entry.pack_size]
        return entry

    # The old (1.3) layout: no check values.
    def walk_old(self):
        d = self.data
        base = self.sfx_offset
        head_size = struct.unpack_from("<H", d, base + 4)[0]
        flags = d[base + 6]
        raw = struct.pack("<HBHH", 0, BLOCK_MAIN, flags, head_size) + bytes(6)
        main = MainHeader(base, raw)
        main.crc_ok, main.problems = None, []
        self.main = main
        self.blocks.append(main)
        if flags & ARC_COMMENT:
            n = struct.unpack_from("<H", d, base + 7)[0]
            main.comment_text = d[base + 9:base + 9 + n]
        pos = base + head_size
        while pos + 21 <= len(d):
            (pack_size, unp_size, csum, hsize, ftime, attr, flags, ver, nlen, meth) = \
                struct.unpack_from("<IIHHIBBBBB", d, pos)
            if meth > 7 or nlen == 0 or nlen > 80 or ver == 0 or ver > 20 or hsize <= 21 or \
                    (flags < 8 and hsize != 21 + nlen):
                self.problems.append("old file header at %d broken" % pos)
                break
            name = d[pos + 21:pos + 21 + nlen]
            fixed = struct.pack("<HBHHIIBIIBBHI", 0, BLOCK_FILE, flags | BLOCK_HAS_DATA, hsize, pack_size, unp_size,
                                0, csum, ftime, 13 if ver == 2 else 10, 0x30 + meth, nlen, attr)
            entry = FileEntry(pos, fixed, name, old_layout=True)
            entry.add_size = pack_size
            if flags & FILE_COMMENT:
                n = struct.unpack_from("<H", d, pos + 21 + nlen)[0]
                entry.comment_text = d[pos + 23 + nlen:pos + 23 + nlen + n]
            entry.data = d[pos + hsize:pos + hsize + pack_size]
            if pos + hsize + pack_size > len(d):
                self.problems.append("unexpected end of archive in the entry at %d" % pos)
            self.entries.append(entry)
            self.blocks.append(entry)
            pos += hsize + pack_size
        self.end_pos = pos

    def all_problems(self):
        out = list(self.problems)
        for b in self.blocks:
            out += ["%s (block at %d)" % (p, b.pos) for p in b.problems]
            comment = getattr(b, "comment", None)
            if comment is not None:
                out += ["%s (comment at %d)" % (p, comment.pos) for p in comment.problems]
        return out


def next_volume_name(name):
    """The name of the volume that follows `name` (NAME.ZOK -> NAME.Z00 -> NAME.Z01 ...)."""
    slash = max(name.rfind("/"), name.rfind("\\"))
    dot = name.rfind(".")
    if dot <= slash:
        name, dot = name + ".zok", len(name)
    ext = name[dot + 1:]
    if ext == "" or ext.upper() == "EXE":
        ext = "ZOK"
    ext = list(ext.ljust(3, "\0")) if len(ext) < 3 else list(ext)
    if not (ext[1].isdigit() and ext[2].isdigit()):
        ext[1], ext[2] = "0", "0"
    else:
        i = len(ext) - 1
        while True:
            if i == 0:
                ext[0] = "A" if ext[0] == "9" else chr(ord(ext[0]) + 1)
                break
            if ext[i] < "9":
                ext[i] = chr(ord(ext[i]) + 1)
                break
            ext[i] = "0"
            i -= 1
    return name[:dot + 1] + "".join(ext).rstrip("\0")


def dos_time_valid(t):
    sec2, minute, hour = t & 0x1F, (t >> 5) & 0x3F, (t >> 11) & 0x1F
    day, month = (t >> 16) & 0x1F, (t >> 21) & 0x0F
    return sec2 <= 29 and minute <= 59 and hour <= 23 and 1 <= day <= 31 and 1 <= month <= 12


def writer_rule_problems(archives, volumes_asked=False):
    """The field rules that a writer of this format must keep, over a list of volumes (or one archive).
    volumes_asked: the archive was made with volumes on (then nothing falls back to storing, even when it all
    fitted in one volume)."""
    out = []
    first_file_seen = False
    for vol_index, arc in enumerate(archives):
        m = arc.main
        if m is None:
            out.append("%s: no main header" % arc.path)
            continue
        tag = arc.path or "volume %d" % vol_index
        if m.reserved1 != 0:
            out.append("%s: reserved1 is %d" % (tag, m.reserved1))
        if m.head_flags & ~(ARC_VOLUME | ARC_COMMENT | ARC_LOCKED | ARC_SOLID | ARC_AV | ARC_RECOVERY):
            out.append("%s: unknown main header flags 0x%04X" % (tag, m.head_flags))
        if not m.head_flags & ARC_COMMENT and m.head_size != 13:
            out.append("%s: main head_size %d without a comment" % (tag, m.head_size))
        if not m.head_flags & ARC_AV and m.av_pos != 0:
            out.append("%s: av_pos %d without ARC_AV" % (tag, m.av_pos))
        has_protect = any(b.head_type == BLOCK_PROTECT for b in arc.blocks[1:])
        if bool(m.head_flags & ARC_RECOVERY) != has_protect:
            out.append("%s: ARC_RECOVERY does not match the presence of a recovery block" % tag)
        if len(archives) > 1 and not m.head_flags & ARC_VOLUME:
            out.append("%s: a volume of a set without ARC_VOLUME" % tag)
        if vol_index > 0 and m.head_flags & ARC_COMMENT:
            out.append("%s: a later volume carries the archive comment flag" % tag)
        if vol_index > 0 and arc.sfx_offset:
            out.append("%s: a later volume carries a self-extractor module" % tag)
        later = arc.blocks[1:]
        for i, b in enumerate(later):
            if b.head_type == BLOCK_PROTECT and i != len(later) - 1:
                out.append("%s: blocks behind the recovery record" % tag)
            if b.head_type == BLOCK_AV and (b.method == 0x30) != bool(m.head_flags & ARC_VOLUME):
                out.append("%s: authenticity block method 0x%02X in main flags 0x%04X" % (tag, b.method, m.head_flags))
        c = m.comment
        if c is not None and (c.head_flags != 0 or c.unp_ver != 20 or c.method != 0x34 or
                              c.head_size != 13 + len(c.data)):
            out.append("%s: archive comment written with flags 0x%04X unp_ver %d method 0x%02X head_size %d"
                       % (tag, c.head_flags, c.unp_ver, c.method, c.head_size))
        for e in arc.entries:
            where = "%s: %s (offset %d)" % (tag, e.name, e.pos)
            comment_size = e.comment.head_size if e.comment is not None else 0
            c = e.comment
            if c is not None and (c.head_flags != 0 or c.unp_ver != 15 or c.method != 0x30 or
                                  c.unp_size != len(c.data) or c.head_size != 13 + c.unp_size):
                out.append("%s: file comment written with flags 0x%04X unp_ver %d method 0x%02X size %d/%d"
                           % (where, c.head_flags, c.unp_ver, c.method, c.unp_size, c.head_size))
            if e.head_size != 32 + e.name_size + comment_size:
                out.append("%s: head_size %d is not 32 + name_size %d + comment %d" % (where, e.head_size, e.name_size, comment_size))
            if not e.head_flags & BLOCK_HAS_DATA:
                out.append("%s: BLOCK_HAS_DATA missing" % where)
            if e.head_flags & 0x7F00:
                out.append("%s: unknown flags 0x%04X" % (where, e.head_flags))
            if e.host_os != 0 or e.unp_ver != 20:
                out.append("%s: host_os %d unp_ver %d" % (where, e.host_os, e.unp_ver))
            if not 0x30 <= e.method <= 0x35:
                out.append("%s: method 0x%02X" % (where, e.method))
            if e.dict_code not in (0, FILE_DICT_DIR):
                out.append("%s: dictionary code 0x%02X written" % (where, e.dict_code))
            # names keep the spelling they have on disk: only separators and prefixes are ruled
            if not e.raw_name or b"/" in e.raw_name or \
                    e.raw_name.startswith(b"\\") or b":" in e.raw_name:
                out.append("%s: stored name %r breaks the name rules" % (where, e.raw_name))
            # attributes as this host gives them: a byte, no system or label bit, hidden for a dot-name
            hidden = e.raw_name.split(b"\\")[-1].startswith(b".")
            if e.stored_attr > 0xFF or e.stored_attr & 0x0C or bool(e.stored_attr & 0x02) != hidden:
                out.append("%s: file_attr 0x%X written" % (where, e.stored_attr))
            if not dos_time_valid(e.file_time):
                out.append("%s: file_time 0x%08X is no DOS date-time" % (where, e.file_time))
            if e.is_dir:
                if e.pack_size or e.unp_size or not e.file_attr & 0x10 or e.encrypted:
                    out.append("%s: directory entry with pack_size %d unp_size %d attr 0x%02X flags 0x%04X"
                               % (where, e.pack_size, e.unp_size, e.file_attr, e.head_flags))
                continue
            if e.file_attr & 0x10:
                out.append("%s: file with the directory attribute" % where)
            if e.solid and not m.head_flags & ARC_SOLID:
                out.append("%s: FILE_SOLID in a non-solid archive" % where)
            if e.solid and not first_file_seen:
                out.append("%s: FILE_SOLID on the first file" % where)
            first_file_seen = True
            if e.cont_next and e.file_crc != 0xFFFFFFFF:
                out.append("%s: a cut part with file_crc 0x%08X" % (where, e.file_crc))
            whole = not e.cont_next and not e.cont_prev
            if whole and e.encrypted and e.pack_size % 16:
                out.append("%s: enciphered data of %d bytes, not a multiple of 16" % (where, e.pack_size))
            if whole and e.method == 0x30 and not e.encrypted and e.pack_size != e.unp_size:
                out.append("%s: stored with pack_size %d unp_size %d" % (where, e.pack_size, e.unp_size))
            if whole and e.method == 0x30 and e.encrypted and e.pack_size != (e.unp_size + 15) // 16 * 16:
                out.append("%s: stored enciphered with pack_size %d unp_size %d" % (where, e.pack_size, e.unp_size))
            if (whole and e.method != 0x30 and not e.encrypted and not m.head_flags & (ARC_SOLID | ARC_VOLUME)
                    and not volumes_asked and e.pack_size > e.unp_size):
                out.append("%s: packed %d > unpacked %d was not stored" % (where, e.pack_size, e.unp_size))
    return out

# test_reference.py - archives written by zok are read back by the independent reader in reference/, and archives written by that package are read by zok.
import math
import os
import random
import shutil
import struct
import time
import unittest

from zoktest import ZokTestCase
from reference import blocks, reader, writer
from reference.encode20 import StreamWriter
from reference.blocks import ARC_SOLID, ARC_VOLUME, BLOCK_FILE, BLOCK_MAIN
from reference.crc import crc32, crc_register

MTIME = time.mktime((2003, 5, 17, 9, 41, 22, 0, 0, -1))   # local time, even seconds
DOS_MTIME = (2003 - 1980) << 25 | 5 << 21 | 17 << 16 | 9 << 11 | 41 << 5 | 22 // 2


def text_data(n, seed):
    rnd = random.Random(seed)
    words = [b"archive", b"volume", b"header", b"the", b"of", b"compression", b"window", b"\r\n", b"table", b"ZOK"]
    out = bytearray()
    while len(out) < n:
        out += rnd.choice(words) + b" "
    return bytes(out[:n])


def noise(n, seed):
    rnd = random.Random(seed)
    return bytes(rnd.randrange(256) for _ in range(n))


def wav(channels, frames, seed, freq=440.0):
    """A 16-bit PCM WAV of a sine per channel with a little noise."""
    rnd = random.Random(seed)
    samples = bytearray()
    for i in range(frames):
        for c in range(channels):
            v = int(9000 * math.sin(2 * math.pi * freq * (c + 1) * i / 22050) + rnd.gauss(0, 150))
            samples += struct.pack("<h", max(-32768, min(32767, v)))
    return (b"RIFF" + struct.pack("<I", 36 + len(samples)) + b"WAVEfmt "
            + struct.pack("<IHHIIHH", 16, 1, channels, 22050, 22050 * 2 * channels, 2 * channels, 16)
            + b"data" + struct.pack("<I", len(samples)) + bytes(samples))


def long_stream(n, seed):
    """Text with far repeats, so matches reach across most of a 64 KB window and blocks change mid-file."""
    rnd = random.Random(seed)
    base = text_data(30000, seed) + noise(6000, seed)
    out = bytearray()
    while len(out) < n:
        start = rnd.randrange(len(base) - 600)
        out += base[start:start + rnd.randrange(4, 40)] + bytes([rnd.randrange(256)])
        if rnd.random() < 0.05 and len(out) > 70000:
            far = len(out) - rnd.randrange(50000, 65000)
            out += out[far:far + 300]
    return bytes(out[:n])


class ReferenceCase(ZokTestCase):
    def put(self, files):
        """Writes the files (name -> bytes; None for a directory) with a fixed time stamp."""
        for name, data in files.items():
            if data is None:
                os.makedirs(self.path(name), exist_ok=True)
            else:
                self.write(name, data)
        for name in sorted(files, key=len, reverse=True):
            os.utime(self.path(name), (MTIME, MTIME))

    def add(self, archive, *args):
        r = self.zok("a", *args)
        self.assertEqual(r.code, 0, r.text)
        return self.path(archive)

    def check(self, archive, files, password=None):
        """Walks the archive (or set), checks every block and field rule, decodes every member and compares it
        with the original; returns (volumes, members)."""
        volumes = reader.open_set(archive)
        problems = [p for v in volumes for p in v.all_problems()] + blocks.writer_rule_problems(volumes)
        for v in volumes:
            problems += ["%s: block type 0x%02X written" % (v.path, b.head_type)
                         for b in v.blocks if b.head_type not in (BLOCK_MAIN, BLOCK_FILE, 0x75, 0x76, 0x78)]
        members, set_problems = reader.extract(volumes, password)
        problems += set_problems
        expected = {n.replace("/", "\\"): d for n, d in files.items()}  # stored as spelled
        self.assertEqual(sorted(m.name for m in members), sorted(expected))
        for m in members:
            problems += ["%s: %s" % (m.name, p) for p in m.problems]
            want = expected[m.name]
            e = m.entry
            if want is None:
                self.assertTrue(e.is_dir, m.name)
                self.assertTrue(e.file_attr & 0x10, m.name)
            else:
                self.assertFalse(e.is_dir, m.name)
                if m.data != want:
                    problems.append("%s: decoded bytes differ from the original (%d vs %d bytes)"
                                    % (m.name, len(m.data or b""), len(want)))
                self.assertEqual(e.file_crc, crc32(want), m.name)
                self.assertEqual(e.file_attr & 0x3F, 0x20, m.name)
            self.assertEqual(e.file_time, DOS_MTIME, m.name)
            self.assertEqual(e.encrypted, password is not None and want is not None, m.name)
        self.assertEqual(problems, [])
        return volumes, members

    def extract_and_compare(self, archive, items, password=None, env=None):
        """zok extracts every item byte-exactly and lists every name."""
        out = self.path("out")
        shutil.rmtree(out, ignore_errors=True)
        os.makedirs(out)
        args = ["x", "-y"] + (["-p" + password] if password else []) + [archive, out + "/"]
        r = self.zok(*args, env=env)
        self.assertEqual(r.code, 0, r.text)
        for it in items:
            disk = os.path.join(out, *it.name.split("\\"))
            if it.data is None:
                self.assertTrue(os.path.isdir(disk), it.name)
            else:
                with open(disk, "rb") as f:
                    self.assertEqual(f.read(), it.data, it.name)
        listing = self.zok("l", "-v", archive)
        self.assertEqual(listing.code, 0, listing.text)
        for it in items:
            self.assertIn(it.name.split("\\")[-1], listing.text)


class ZokWritesReferenceReads(ReferenceCase):
    def test_every_level_non_solid(self):
        files = {"text.txt": text_data(20000, 1), "noise.bin": noise(3000, 2), "runs.dat": b"A" * 1000 + b"B" * 999,
                 "one.txt": b"x", "seven.txt": b"1234567", "empty.txt": b""}
        self.put(files)
        for level in range(6):
            with self.subTest(level=level):
                arc = self.add("L%d.ZOK" % level, "-m%d" % level, "L%d" % level, *files)
                volumes, members = self.check(arc, files)
                self.assertFalse(volumes[0].main.head_flags & ARC_SOLID)
                by = {m.name: m.entry for m in members}
                self.assertEqual(by["text.txt"].method, 0x30 + level)
                self.assertEqual(by["noise.bin"].method, 0x30, "incompressible data falls back to storing")
                self.assertEqual(by["empty.txt"].pack_size, 0)

    def test_solid_archives(self):
        files = {"a.txt": text_data(12000, 3), "b.txt": text_data(9000, 3), "c.doc": b"solid " * 300,
                 "d.bin": noise(2500, 4), "e": b"", "f.c": b"int main(void) { return 0; }\n" * 40}
        self.put(files)
        for args in (["-s"], ["-s", "-m5"], ["-s", "-m1"], ["-s2"], ["-se"]):
            with self.subTest(args=args):
                arc = self.add("S.ZOK", *args, "S", *files)
                volumes, members = self.check(arc, files)
                self.assertTrue(volumes[0].main.head_flags & ARC_SOLID)
                flags = [m.entry.solid for m in members]
                if args[0] == "-s":
                    self.assertEqual(flags, [False] + [True] * (len(members) - 1))
                else:
                    self.assertIn(False, flags[1:], "a new group starts with an empty dictionary")
                os.remove(arc)

    def test_solid_with_level_0_is_a_plain_stored_archive(self):
        files = {"a.txt": text_data(5000, 5), "b.txt": text_data(5000, 6)}
        self.put(files)
        volumes, members = self.check(self.add("S0.ZOK", "-s", "-m0", "S0", *files), files)
        self.assertFalse(volumes[0].main.head_flags & ARC_SOLID)
        self.assertEqual([(m.entry.method, m.entry.solid) for m in members], [(0x30, False)] * 2)

    def test_audio_modes(self):
        files = {"mono.wav": wav(1, 3000, 7), "stereo.wav": wav(2, 2500, 8), "notes.txt": text_data(6000, 9),
                 "ramp.raw": bytes((128 + int(50 * math.sin(i / 9.0)) + (i * 7919) % 5) & 0xFF for i in range(5000))}
        self.put(files)
        for args in (["-mm"], ["-mmf"], ["-s", "-mm"], ["-mm", "-m5"], ["-mmf", "-m1"], []):
            with self.subTest(args=args):
                arc = self.add("M.ZOK", *args, "M", *files)
                _, members = self.check(arc, files)
                audio = {m.name: m.stats.get("audio_blocks", 0) for m in members}
                if not args:
                    self.assertEqual(set(audio.values()), {0})
                else:
                    self.assertGreater(audio["mono.wav"] + audio["stereo.wav"], 0, audio)
                if "-mmf" in args:
                    self.assertGreater(audio["notes.txt"], 0, "forced audio codes text as audio too")
                os.remove(arc)

    def test_passwords(self):
        files = {"a.txt": text_data(9000, 10), "b.bin": noise(1500, 11), "c.txt": b"tiny", "d.txt": b"q" * 17}
        self.put(files)
        for args in (["-m3"], ["-m0"], ["-s"], ["-m5", "-mmf"]):
            with self.subTest(args=args):
                arc = self.add("P.ZOK", "-psecret word", *args, "P", *files)
                volumes, members = self.check(arc, files, password=b"secret word")
                self.assertTrue(all(m.entry.pack_size % 16 == 0 for m in members))
                wrong, _ = reader.extract(volumes, b"secret worD")
                self.assertFalse(any(m.crc_ok for m in wrong if m.entry.unp_size))
                os.remove(arc)

    def test_directories_and_paths(self):
        files = {"tree": None, "tree/sub": None, "tree/sub/deep": None, "tree/a.txt": text_data(3000, 12),
                 "tree/sub/b.txt": b"bee\n" * 100, "tree/sub/deep/c.bin": noise(700, 13), "tree/empty": None}
        self.put(files)
        for args in ([], ["-s"]):
            with self.subTest(args=args):
                arc = self.add("D.ZOK", "-r", *args, "D", "tree")
                self.check(arc, files)
                os.remove(arc)

    def test_volumes(self):
        files = {"a.txt": text_data(15000, 14), "b.bin": noise(4000, 15), "c.wav": wav(1, 4000, 16),
                 "d.txt": b"last file\n"}
        self.put(files)
        cases = [("plain", ["-m3"], None), ("stored", ["-m0"], None), ("solid", ["-s"], None),
                 ("password", ["-psesame"], b"sesame"), ("stored password", ["-m0", "-pk"], b"k"),
                 ("solid password", ["-s", "-pk"], b"k"),
                 ("audio", ["-mm", "-s"], None)]
        for label, args, password in cases:
            with self.subTest(label):
                arc = self.add("V.ZOK", "-v5000b", *args, "V", *files)
                volumes, members = self.check(arc, files, password=password)
                self.assertGreater(len(volumes), 2)
                for v in volumes:
                    self.assertLessEqual(len(v.data), 5000, v.path)
                    self.assertTrue(v.main.head_flags & ARC_VOLUME, v.path)
                self.assertTrue(any(len(m.parts) > 1 for m in members))
                for v in volumes:
                    os.remove(v.path)

    def test_volume_that_begins_with_an_empty_closing_part(self):
        rnd = random.Random(46)
        files = {"f%d.txt" % i: bytes(rnd.randrange(97, 123) for _ in range(rnd.randrange(300, 1500))) for i in range(8)}
        self.put(files)
        for size in range(1000, 1300):          # a size at which a header no longer fits behind a file's data
            arc = self.add("C.ZOK", "-m0", "-v%db" % size, "C", *files)
            volumes = reader.open_set(arc)
            if any(e.cont_prev and e.pack_size == 0 for v in volumes for e in v.entries):
                break
            for v in volumes:
                os.remove(v.path)
        else:
            self.fail("no volume size gave an empty closing part")
        self.check(arc, files)
        self.assertTrue(all(len(v.data) <= size for v in volumes))

    def test_long_stream_crosses_window_and_blocks(self):
        files = {"long.txt": long_stream(150000, 17), "next.txt": text_data(40000, 18)}
        self.put(files)
        for args in (["-m3"], ["-s", "-m5"]):
            with self.subTest(args=args):
                arc = self.add("W.ZOK", *args, "W", *files)
                _, members = self.check(arc, files)
                stats = members[0].stats if members[0].name == "long.txt" else members[1].stats
                self.assertGreater(stats.get("tables", 0), 1, "a file this long spans several blocks")
                self.assertGreater(stats.get("kept_lengths", 0), 0, "later blocks keep the previous lengths")
                os.remove(arc)

    def test_changed_archives(self):
        """Appending to, replacing in and deleting from archives (solid ones continue or repack the stream)."""
        files = {"a.txt": text_data(7000, 40), "b.txt": text_data(5000, 41), "c.dat": b"cc" * 900}
        later = {"d.txt": text_data(3000, 42), "e.wav": wav(1, 2000, 43)}
        self.put(files)
        self.put(later)
        for args in (["-s"], ["-s", "-mm"], ["-m4"]):
            with self.subTest(args=args):
                arc = self.add("U.ZOK", *args, "U", *files)
                self.add("U.ZOK", *args, "U", *later)                        # appended
                self.check(arc, dict(files, **later))
                changed = dict(files, **later)
                changed["b.txt"] = text_data(5200, 44)
                self.write("b.txt", changed["b.txt"])
                os.utime(self.path("b.txt"), (MTIME, MTIME))
                self.add("U.ZOK", *args, "U", "b.txt")                      # replaced
                self.check(arc, changed)
                r = self.zok("d", "U", "a.txt")
                self.assertEqual(r.code, 0, r.text)
                del changed["a.txt"]
                self.check(arc, changed)
                self.write("b.txt", files["b.txt"])
                os.utime(self.path("b.txt"), (MTIME, MTIME))
                os.remove(arc)

    # A solid member whose packed data is exactly 8,192 bytes long (more generally 8,192 + k x 8,160) must not end
    # with the announcement of the next tables: the decoder's last refill reads nothing, so its end-of-file
    # look-ahead is skipped and the next member would be decoded with stale tables. An audio member whose token
    # buffer fills on its last byte (16,383 bytes with -mmf) is the case where a compressor would be tempted to.
    def test_solid_member_of_exactly_one_input_buffer(self):
        def sound(q, seed):
            rnd = random.Random(seed)
            return bytes((128 + int(40 * math.sin(i / 5.0)) + rnd.randrange(6) + (rnd.random() < q) * rnd.randrange(4)) & 0xFF
                         for i in range(16383))
        self.put({"b.raw": wav(1, 1500, 45)})
        for seed in range(1, 9):
            lo, hi = 0.0, 1.0
            for _ in range(16):                 # find the noise level at which A.RAW packs to 8,192 bytes
                q = (lo + hi) / 2
                self.write("a.raw", sound(q, seed))
                os.utime(self.path("a.raw"), (MTIME, MTIME))
                arc = self.add("T.ZOK", "-s", "-mmf", "T", "a.raw", "b.raw")
                size = [e.pack_size for e in blocks.Archive(self.read("T.ZOK")).entries if e.name == "a.raw"][0]
                if size == 8192:
                    break
                lo, hi = (q, hi) if size < 8192 else (lo, q)
                os.remove(arc)
            else:
                continue
            break
        else:
            self.skipTest("no noise level packs to exactly 8,192 bytes")
        self.check(arc, {"a.raw": sound(q, seed), "b.raw": self.read("b.raw")})
        r = self.zok("t", "T.ZOK")
        self.assertEqual(r.code, 0, r.text)

    def test_every_changing_command_writes_by_the_rules(self):
        """Lock, recovery record, authenticity, comments, self-extractors, volumes, moves and updates: every
        archive and volume they leave is walked, its rules checked and every member decoded."""
        files = {"a.txt": text_data(6000, 50), "b.bin": noise(9000, 51), ".hidden": b"dot", "ro.txt": b"read only",
                 "caf\xe9.txt": b"name bytes kept", "tree": None, "tree/sub": None, "tree/sub/c.txt": b"deep"}
        self.put(files)
        self.write("c.txt", b"archive comment\r\n")
        os.chmod(self.path("ro.txt"), 0o444)
        self.write("old.txt", b"before 1980")
        os.utime(self.path("old.txt"), (315000000 - 86400 * 400, 315000000 - 86400 * 400))
        self.write("late.txt", b"after 2107")
        late = time.mktime((2140, 6, 1, 12, 0, 0, 0, 0, -1))
        os.utime(self.path("late.txt"), (late, late))
        self.write("ns.txt", b"odd second")
        os.utime(self.path("ns.txt"), ns=(int(MTIME + 1) * 10**9 + 999999999,) * 2)
        names = ["a.txt", "b.bin", ".hidden", "ro.txt", "caf\xe9.txt", "old.txt", "late.txt", "ns.txt"]
        cases = [
            ("lock", [["a", "X"] + names, ["k", "X"]], "X.ZOK", None),
            ("recovery record", [["a", "X"] + names, ["rr", "X"]], "X.ZOK", None),
            ("-av -rr3", [["a", "-av", "-rr3", "X"] + names], "X.ZOK", None),
            ("update drops both", [["a", "-av", "-rr", "X", "a.txt"], ["a", "X", "b.bin"]], "X.ZOK", None),
            ("delete", [["a", "-av", "X"] + names, ["d", "X", "b.bin"]], "X.ZOK", None),
            ("comments", [["a", "-zc.txt", "X"] + names, ["cf", "X", "a.txt"], ["a", "-av", "X", "ns.txt"]], "X.ZOK", None),
            ("s", [["a", "-zc.txt", "-r", "X", "tree", "a.txt"], ["s", "-av", "-rr", "X"]], "X.EXE", None),
            ("-sfx", [["a", "-sfx", "-av", "-rr", "-r", "X", "tree"] + names], "X.EXE", None),
            ("volumes", [["a", "-v6000b", "-av", "-rr", "-zc.txt", "X"] + names], "X.ZOK", None),
            ("self-extracting volumes", [["a", "-sfx", "-v48000b", "-av", "X"] + names], "X.EXE", None),
            ("password and directories", [["a", "-r", "-pk", "-s", "X", "tree"] + names], "X.ZOK", b"k"),
            ("move", [["a", "-r", "X", "tree"], ["m", "X", "a.txt"], ["d", "X", "tree\\sub\\c.txt"]], "X.ZOK", None),
        ]
        for label, commands, archive, password in cases:
            with self.subTest(label):
                for args in commands:
                    r = self.zok(*args, stdin=b"a file comment\x1b[21~")   # ended by F10
                    self.assertEqual(r.code, 0, (args, r.text))
                volumes = reader.open_set(self.path(archive))
                problems = [p for v in volumes for p in v.all_problems()]
                problems += blocks.writer_rule_problems(volumes, volumes_asked=len(volumes) > 1)
                for v in volumes:
                    if v.main.head_flags & blocks.ARC_AV:
                        problems += reader.authenticity(v)[1]
                    for e in v.entries:
                        if e.comment is not None:
                            problems += reader.comment_problems(e.comment)
                    if v.main.comment is not None:
                        problems += reader.comment_problems(v.main.comment)
                members, set_problems = reader.extract(volumes, password)
                problems += set_problems + ["%s: %s" % (m.name, p) for m in members for p in m.problems]
                self.assertEqual(problems, [])
                by = {m.name: m.entry for m in members}
                want = {"ro.txt": 0x21, ".hidden": 0x22, "tree": 0x10, "tree\\sub": 0x10, "a.txt": 0x20}
                self.assertEqual({n: by[n].file_attr for n in want if n in by}, {n: a for n, a in want.items() if n in by})
                times = {"old.txt": 0x00210000, "late.txt": 0xFF9FBF7D, "ns.txt": DOS_MTIME + ((int(MTIME + 1) - MTIME) // 2)}
                self.assertEqual({n: by[n].file_time for n in times if n in by}, {n: t for n, t in times.items() if n in by})
                if label == "comments":
                    self.assertIsNotNone(by["a.txt"].comment)
                flags = {"lock": blocks.ARC_LOCKED, "recovery record": blocks.ARC_RECOVERY,
                         "-av -rr3": blocks.ARC_AV | blocks.ARC_RECOVERY, "update drops both": 0, "delete": 0,
                         "comments": blocks.ARC_COMMENT | blocks.ARC_AV, "s": blocks.ARC_COMMENT | blocks.ARC_AV | blocks.ARC_RECOVERY,
                         "-sfx": blocks.ARC_AV | blocks.ARC_RECOVERY, "password and directories": ARC_SOLID, "move": 0,
                         "volumes": ARC_VOLUME | blocks.ARC_COMMENT | blocks.ARC_AV | blocks.ARC_RECOVERY,
                         "self-extracting volumes": ARC_VOLUME | blocks.ARC_AV}[label]
                self.assertEqual(volumes[0].main.head_flags, flags)
                self.assertEqual(len(volumes) > 1, "volumes" in label)
                self.assertEqual(volumes[0].sfx_offset > 0, archive.endswith(".EXE"))
                for v in volumes:
                    os.remove(v.path)
                for left in ("X.ZOK", "X.EXE"):
                    if os.path.exists(self.path(left)):
                        os.remove(self.path(left))

    def test_reader_reports_damage(self):
        """The reader is not blind: a flipped bit in a header or in packed data is found."""
        files = {"a.txt": text_data(4000, 19)}
        self.put(files)
        with open(self.add("X.ZOK", "X", "a.txt"), "rb") as f:
            good = f.read()
        volumes = [blocks.Archive(good)]
        entry = volumes[0].entries[0]
        for offset, what in ((20 + 11, "file header check value wrong"), (entry.next_pos - 9, "CRC failed")):
            bad = bytearray(good)
            bad[offset] ^= 0x10
            arc = blocks.Archive(bytes(bad))
            members, _ = reader.extract([arc])
            found = arc.all_problems() + [p for m in members for p in m.problems]
            self.assertTrue(any(what in p for p in found), (what, found))


class ReferenceWritesZokReads(ReferenceCase):
    def test_stored_archive_with_directories_and_cipher(self):
        items = [writer.Item("DOCS"), writer.Item("DOCS\\README.TXT", text_data(3000, 20)),
                 writer.Item("DOCS\\DEEP"), writer.Item("DOCS\\DEEP\\X.BIN", noise(777, 21)),
                 writer.Item("EMPTY.TXT", b""), writer.Item("TOP.TXT", b"top level\r\n")]
        with open(self.path("PY.ZOK"), "wb") as f:
            f.write(writer.archive(items))
        self.extract_and_compare("PY.ZOK", items)
        r = self.zok("t", "PY.ZOK")
        self.assertEqual(r.code, 0, r.text)

    def test_foreign_hosts_and_slashes(self):
        """A '/' in a stored name is a '\\'; a Unix entry's attribute byte is not taken from the archive."""
        items = [writer.Item("SUB/X.TXT", b"in a subdirectory"), writer.Item("RO.TXT", b"unix file", attr=0x07, host_os=3),
                 writer.Item("UDIR", attr=0x00, host_os=3)]
        with open(self.path("HOST.ZOK"), "wb") as f:
            f.write(writer.archive(items))
        r = self.zok("x", "-y", "HOST.ZOK", "out/")
        self.assertEqual(r.code, 0, r.text)
        self.assertEqual(self.read("out/SUB/X.TXT"), b"in a subdirectory")
        self.assertTrue(os.stat(self.path("out/RO.TXT")).st_mode & 0o200, "attribute 0x20, not the stored 0x07")
        self.assertTrue(os.path.isdir(self.path("out/UDIR")))

    def test_name_longer_than_259_bytes_is_cut(self):
        """Only the first 259 name bytes are read; the check value is that of the header as held, name_size 259."""
        name = b"A" * 200 + b"\\" + b"B" * 99
        data = b"long name data"
        head = bytearray(writer.file_header(name.decode(), len(data), len(data), crc32(data)))
        held = bytes(head[2:26]) + struct.pack("<H", 259) + bytes(head[28:32])
        head[0:2] = struct.pack("<H", (crc_register(name[:259], crc_register(held)) ^ 0xFFFFFFFF) & 0xFFFF)
        tail = writer.Item("NEXT.TXT", b"next")
        with open(self.path("LONG.ZOK"), "wb") as f:
            f.write(writer.archive([tail])[:20] + bytes(head) + data + writer.archive([tail])[20:])
        self.assertEqual(blocks.Archive(self.read("LONG.ZOK")).all_problems(), [])
        cut = writer.Item(name[:259].decode(), data)
        self.extract_and_compare("LONG.ZOK", [cut, tail])

    def test_enciphered_stored_members(self):
        items = [writer.Item("A.TXT", text_data(5000, 22), password=b"pass"),
                 writer.Item("B.TXT", b"x" * 17, password=b"pass"), writer.Item("C.TXT", b"", password=b"pass")]
        with open(self.path("PW.ZOK"), "wb") as f:
            f.write(writer.archive(items))
        self.extract_and_compare("PW.ZOK", items, password="pass")
        r = self.zok("t", "-pwrong", "PW.ZOK")
        self.assertEqual(r.code, 3, r.text)

    def test_stored_volume_set(self):
        w = StreamWriter()
        w.block([("lit", noise(700, 28)), ("match", 200, 333), ("lit", b"end")], announce=False)
        packed, data = w.finish_member()
        items = [writer.Item("ONE.TXT", text_data(1300, 23)), writer.Item("TWO.BIN", noise(900, 24), password=b"pw"),
                 writer.Item("THREE.TXT", b"three"),
                 writer.Item("FOUR.BIN", data, packed=packed, method=0x33, password=b"pw")]
        vols = writer.volume_set(items, 500)
        parts = [e.pack_size for v in vols for e in blocks.Archive(v).entries if e.name == "FOUR.BIN"]
        self.assertTrue(len(parts) > 1 and parts[0] % 16, "packed, enciphered and cut inside a 16-byte block")
        names = ["SET.ZOK"] + ["SET.Z%02d" % i for i in range(len(vols) - 1)]
        for name, data in zip(names, vols):
            with open(self.path(name), "wb") as f:
                f.write(data)
        self.extract_and_compare("SET.ZOK", items, password="pw")

    def test_old_layout_stored(self):
        items = [writer.Item("OLD.TXT", text_data(2000, 25), comment=b"a file comment"), writer.Item("E.TXT", b""),
                 writer.Item("OLDDIR"), writer.Item("OLDDIR\\IN.TXT", b"inside")]
        with open(self.path("OLD.ZOK"), "wb") as f:
            f.write(writer.old_archive(items, comment=b"old archive comment"))
        old = blocks.Archive(self.read("OLD.ZOK"))
        self.assertEqual((old.layout, old.all_problems(), [e.unp_ver for e in old.entries]), (1, [], [13] * 4))
        self.assertTrue(old.entries[2].is_dir, "attribute 0x10 below version 20 reads as a directory")
        self.extract_and_compare("OLD.ZOK", items)
        with open(self.path("V10.ZOK"), "wb") as f:      # version 1.0 entries are listed but not extracted
            f.write(writer.old_archive([writer.Item("TEN.TXT", b"ten")], version=1))
        r = self.zok("t", "V10.ZOK")
        self.assertEqual(r.code, 1, r.text)
        self.assertIn("unknown method", r.text)
        self.assertIn("TEN.TXT", self.zok("l", "V10.ZOK").text)

    def test_comments_and_other_blocks_are_passed_over(self):
        items = [writer.Item("A.TXT", text_data(900, 26), comment=b"a file comment"), writer.Item("B.TXT", b"bee")]
        odd = [writer.raw_block(0x77, 0, b"sub"), writer.raw_block(0x7A, 0, b"??", b"data of an unknown block")]
        data = writer.archive(items, comment=b"archive comment\r\n", between={0: odd}, av=bytes(305))
        with open(self.path("BLK.ZOK"), "wb") as f:
            f.write(writer.with_recovery(data, 2))
        self.assertEqual(blocks.Archive(self.read("BLK.ZOK")).all_problems(), [])
        self.extract_and_compare("BLK.ZOK", items)

    def test_archive_behind_a_module(self):
        items = [writer.Item("IN.TXT", text_data(500, 27))]
        decoy = bytes(40000) + b"Zok!\x1a\x07\x00" + bytes(50)     # a marker not followed by a main header
        with open(self.path("NEAR.EXE"), "wb") as f:
            f.write(writer.archive(items, sfx=decoy))
        self.assertEqual(blocks.Archive(self.read("NEAR.EXE")).sfx_offset, len(decoy))
        self.extract_and_compare("NEAR.EXE", items)
        with open(self.path("FAR.EXE"), "wb") as f:
            f.write(writer.archive(items, sfx=bytes(200000)))
        self.assertEqual(blocks.Archive(self.read("FAR.EXE")).layout, 0)
        r = self.zok("t", "FAR.EXE")
        self.assertIn("is not ZOK archive", r.text)


class HandMadeStreamsZokReads(ReferenceCase):
    """Method 2.0 streams written symbol by symbol, with forms our own compressor never chooses."""

    def write_items(self, name, items, main_flags=0, password=None):
        for it in items:
            if it.packed is not None:   # the stream must mean the same bytes to the reference decoder
                self.assertTrue(it.data is not None)
        volumes = None
        with open(self.path(name), "wb") as f:
            f.write(writer.archive(items, main_flags))
        volumes = reader.open_set(self.path(name))
        members, problems = reader.extract(volumes, password)
        self.assertEqual(problems + [p for m in members for p in m.problems], [])
        for m, it in zip(members, items):
            self.assertEqual(m.data, it.data, it.name)

    def test_every_symbol_kind_and_table_form(self):
        rnd = random.Random(30)
        noise_8k = noise(9000, 31)
        w = StreamWriter()
        w.block([("lit", b"abcdefgh"), ("match", 3, 8), ("short", 1), ("lit", noise_8k), ("match", 10, 9000),
                 ("repeat",), ("old_distance", 1, 5), ("match", 258, 1), ("short", 256), ("old_distance", 0, 4),
                 ("lit", b"xyz"), ("match", 40, 0x101), ("old_distance", 0, 6), ("old_distance", 2, 7),
                 ("old_distance", 3, 9), ("match", 259, 0x2000), ("old_distance", 0, 259), ("short", 200)],
                announce=False, skew=True)                      # code lengths up to 15
        w.block([("lit", b"second block "), ("match", 12, 13), ("old_distance", 0, 3)], keep_old=True)
        w.block([("lit", bytes([rnd.randrange(4)]) * 5)], runs=False)  # one-symbol tables, no run codes
        w.block([("audio", bytes((i * 3 + (i >> 2)) & 255 for i in range(4 * 40 + 3)))], audio_channels=4)
        w.block([("audio", bytes((100 + i % 7) for i in range(70)))], audio_channels=2, runs=False)
        w.block([("lit", b"back to lz"), ("match", 30, 200), ("match", 50, 9500)], keep_old=True)
        packed, data = w.finish_member()
        items = [writer.Item("KINDS.BIN", data, packed=packed, method=0x35)]
        self.write_items("KINDS.ZOK", items)
        self.extract_and_compare("KINDS.ZOK", items)

    def test_solid_members_and_table_hand_over(self):
        w = StreamWriter()
        second = [("lit", b"second uses the first's tables "), ("match", 6, 40)]
        w.block([("lit", b"first member of the stream, "), ("match", 20, 28)], announce=False, also=second)
        a = w.finish_member()
        w.run(second)                                               # no tables at its start
        third = [("lit", b"THIRD"), ("match", 9, 80), ("short", 3)]
        w.block(third, keep_old=True, run_tokens=False)            # new tables right behind the last byte
        b = w.finish_member()
        w.run(third)
        c = w.finish_member()
        fifth = [("audio", b"\x80\x81\x82\x83")]
        w.block([("audio", bytes(range(0, 250, 3)))], audio_channels=3, also=fifth)  # starts with new tables
        d = w.finish_member()
        w.run(fifth)
        e = w.finish_member()
        parts = [("A.TXT", a, False), ("B.TXT", b, True), ("C.TXT", c, True), ("D.RAW", d, True), ("E.RAW", e, True)]
        for password in (None, "key"):
            with self.subTest(password=password):
                pw = password and password.encode()
                items = [writer.Item(n, data, packed=p, method=0x33, solid=s, password=pw)
                         for n, (p, data), s in parts]
                self.write_items("SOLID.ZOK", items, ARC_SOLID, password=pw)
                self.extract_and_compare("SOLID.ZOK", items, password=password)
                os.remove(self.path("SOLID.ZOK"))

    def test_large_dictionary(self):
        period = noise(4099, 32)
        w = StreamWriter()
        w.mirror.large = True
        filler = [("lit", period)] + [("match", 258, 4099)] * 1100    # about 288 KB of history
        far = [("match", 100, 70001), ("match", 120, 0x40000 + 77), ("old_distance", 1, 30), ("old_distance", 1, 40),
               ("repeat",), ("match", 9, 3)]
        second = [("match", 64, 100000), ("lit", b"!")]
        w.block(filler + far, announce=False, also=second)
        packed, data = w.finish_member()
        w.run(second)                                   # a 64 KB member after a large one keeps the large window
        packed2, data2 = w.finish_member()
        items = [writer.Item("BIG.BIN", data, packed=packed, method=0x33, dict_code=0x60),
                 writer.Item("NEXT.BIN", data2, packed=packed2, method=0x33, solid=True)]
        self.write_items("BIG.ZOK", items, ARC_SOLID)
        # Plenty of memory; one conventional history block and expanded memory; one block and a swap file.
        for env in ({}, {"ZOK_CONV_MEMORY": "200000", "ZOK_EMS": "192"}, {"ZOK_CONV_MEMORY": "200000"}):
            with self.subTest(env=env):
                self.extract_and_compare("BIG.ZOK", items, env=env)

if __name__ == "__main__":
    unittest.main()

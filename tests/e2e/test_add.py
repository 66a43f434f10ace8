"""test_add - the adding commands on the binary: a, u, f, m, mf with -u/-f, replacement in
place, nothing to add, store fallback, solid groups, path switches, sub-blocks, volumes,
backups, and that no failure or break ever damages the old archive."""
import os
import random
import re
import shutil
import signal
import struct
import subprocess
import time
import unittest
import zlib

from zoktest import ZOK_BIN, ZokTestCase

FILE_SOLID = 0x10
FILE_CONT_PREV = 0x01
FILE_CONT_NEXT = 0x02
ARC_SOLID = 0x08
MARKER = b"Zok!\x1a\x07\x00"


def dos_time(year, month, day, hour=12, minute=0, second=0):
    return ((year - 1980) << 25) | (month << 21) | (day << 16) | (hour << 11) | (minute << 5) | (second // 2)


def walk(data):
    """Blocks of an archive: (main flags, [dict per block]); file entries carry their fields."""
    assert data[:7] == MARKER, "no marker"
    main_flags, main_size = struct.unpack_from("<HH", data, 10)
    pos = 7 + main_size
    blocks = []
    while pos + 7 <= len(data):
        crc, btype, flags, size = struct.unpack_from("<HBHH", data, pos)
        add = struct.unpack_from("<I", data, pos + 7)[0] if flags & 0x8000 else 0
        block = {"type": btype, "flags": flags, "pos": pos, "raw": data[pos:pos + size + add]}
        if btype == 0x74:
            (pack, unp, host, fcrc, ftime, ver, method, nsize, attr) = struct.unpack_from("<IIBIIBBHI", data, pos + 7)
            name = data[pos + 32:pos + 32 + nsize].decode("latin-1")
            assert crc == zlib.crc32(data[pos + 2:pos + 32 + nsize]) & 0xFFFF, "header crc of " + name
            block.update(name=name, pack=pack, unp=unp, crc=fcrc, time=ftime, ver=ver, method=chr(method),
                         attr=attr, data=data[pos + size:pos + size + add])
        blocks.append(block)
        pos += size + add
    assert pos == len(data), "archive does not end at a block boundary"
    return main_flags, blocks


def entries(data):
    return [b for b in walk(data)[1] if b["type"] == 0x74]


def stored_entry(name, data, ftime=dos_time(2000, 1, 1), flags=0, attr=0x20):
    nb = name.encode("latin-1")
    head = struct.pack("<BHHIIBIIBBHI", 0x74, 0x8000 | flags, 32 + len(nb), len(data), len(data), 0,
                       zlib.crc32(data), ftime, 20, ord("0"), len(nb), attr) + nb
    return struct.pack("<H", zlib.crc32(head) & 0xFFFF) + head + data


def raw_block(btype, flags, body=b""):
    head = struct.pack("<BHH", btype, flags, 7 + len(body)) + body
    return struct.pack("<H", zlib.crc32(head) & 0xFFFF) + head


def archive_bytes(*blocks, main_flags=0):
    main = struct.pack("<BHHHI", 0x73, main_flags, 13, 0, 0)
    return MARKER + struct.pack("<H", zlib.crc32(main) & 0xFFFF) + main + b"".join(blocks)


def text_data(seed, lines):
    rnd = random.Random(seed)
    return "".join("%d %s line %d\n" % (seed, rnd.choice(["alpha", "beta", "gamma"]), rnd.randint(0, 9999))
                   for _ in range(lines)).encode()


class AddTestCase(ZokTestCase):
    def put(self, name, data, year=None):
        path = self.write(name, data)
        if year:
            t = time.mktime((year, 6, 1, 12, 0, 0, 0, 0, -1))
            os.utime(path, (t, t))
        return path

    def archive(self, name="T.ZOK"):
        return self.read(name)

    def temp_files(self):
        found = []
        for root, _dirs, files in os.walk(self.dir):
            found += [f for f in files if f.startswith("$ZOK$_")]
        return found

    def extract_all(self, archive="T.ZOK"):
        out = self.path("out")
        os.makedirs(out, exist_ok=True)
        r = self.zok("x", "-y", os.path.join("..", archive), cwd=out)
        self.assertEqual(r.code, 0, r.text)
        result = {}
        for root, _dirs, files in os.walk(out):
            for f in files:
                full = os.path.join(root, f)
                with open(full, "rb") as fh:
                    result[os.path.relpath(full, out).replace(os.sep, "\\")] = fh.read()
        return result


class CommandTable(AddTestCase):
    """Every row of the command table: which files are added, replaced, kept and deleted."""

    def setUp(self):
        super().setUp()
        old = archive_bytes(stored_entry("OLDER.TXT", b"archived older", dos_time(2000, 1, 1)),
                            stored_entry("NEWER.TXT", b"archived newer", dos_time(2015, 1, 1)))
        self.write("T.ZOK", old)

    def run_row(self, args):
        self.put("OLDER.TXT", b"disk version of older", 2005)  # newer than its archived copy
        self.put("NEWER.TXT", b"disk version of newer", 2005)  # older than its archived copy
        self.put("NEW.TXT", b"a file not yet archived", 2005)
        r = self.zok(*args, "T.ZOK", "OLDER.TXT", "NEWER.TXT", "NEW.TXT")
        got = {e["name"]: e["data"] for e in entries(self.archive())}
        order = [e["name"] for e in entries(self.archive())]
        left = sorted(f for f in ("OLDER.TXT", "NEWER.TXT", "NEW.TXT") if os.path.exists(self.path(f)))
        return r, got, order, left

    def test_rows(self):
        disk_older, disk_newer, new = b"disk version of older", b"disk version of newer", b"a file not yet archived"
        rows = [
            # switches, OLDER.TXT, NEWER.TXT, NEW.TXT (None: absent), files left on disk
            (["a"], disk_older, disk_newer, new, ["NEW.TXT", "NEWER.TXT", "OLDER.TXT"]),
            (["a", "-u"], disk_older, b"archived newer", new, ["NEW.TXT", "NEWER.TXT", "OLDER.TXT"]),
            (["u"], disk_older, b"archived newer", new, ["NEW.TXT", "NEWER.TXT", "OLDER.TXT"]),
            (["a", "-f"], disk_older, b"archived newer", None, ["NEW.TXT", "NEWER.TXT", "OLDER.TXT"]),
            (["f"], disk_older, b"archived newer", None, ["NEW.TXT", "NEWER.TXT", "OLDER.TXT"]),
            (["m"], disk_older, disk_newer, new, []),
            (["m", "-u"], disk_older, b"archived newer", new, ["NEWER.TXT"]),
            (["mf", "-f"], disk_older, b"archived newer", None, ["NEW.TXT", "NEWER.TXT"]),
            (["mf"], disk_older, disk_newer, new, []),
        ]
        original = self.archive()
        for args, older, newer, added, left_expected in rows:
            with self.subTest(args=args):
                self.write("T.ZOK", original)
                r, got, order, left = self.run_row(args)
                self.assertEqual(r.code, 0, r.text)
                self.assertEqual(got["OLDER.TXT"], older)
                self.assertEqual(got["NEWER.TXT"], newer)
                self.assertEqual(got.get("NEW.TXT"), added)
                self.assertEqual(order[:2], ["OLDER.TXT", "NEWER.TXT"])  # replaced entries keep their place
                self.assertEqual(left, left_expected)
                self.assertEqual(self.temp_files(), [])

    def test_same_time_replaced_by_a_kept_by_u(self):
        self.write("T.ZOK", archive_bytes(stored_entry("SAME.TXT", b"archived", dos_time(2005, 6, 1, 12))))
        self.put("SAME.TXT", b"on disk", 2005)
        r = self.zok("u", "T.ZOK", "SAME.TXT")
        self.assertEqual(r.code, 1, r.text)
        self.assertIn("Warning:  no files", r.text)
        r = self.zok("a", "T.ZOK", "SAME.TXT")
        self.assertEqual(r.code, 0, r.text)
        self.assertEqual(self.extract_all()["SAME.TXT"], b"on disk")


class Basics(AddTestCase):
    def test_nothing_to_add_leaves_archive_byte_for_byte(self):
        self.put("A.TXT", text_data(1, 200))
        self.assertEqual(self.zok("a", "T", "A.TXT").code, 0)
        before = self.archive()
        stamp = os.stat(self.path("T.ZOK")).st_mtime_ns
        r = self.zok("a", "T", "NOSUCH*.TXT")
        self.assertEqual(r.code, 1, r.text)
        self.assertIn("Warning:  no files", r.text)
        self.assertEqual(self.archive(), before)
        self.assertEqual(os.stat(self.path("T.ZOK")).st_mtime_ns, stamp)
        self.assertEqual(self.temp_files(), [])

    def test_no_files_for_a_new_archive_leaves_nothing(self):
        r = self.zok("a", "N", "NOSUCH.TXT")
        self.assertEqual(r.code, 1, r.text)
        self.assertFalse(os.path.exists(self.path("N.ZOK")))

    def test_round_trip_every_level(self):
        files = {"A.TXT": text_data(2, 3000), "B.BIN": bytes(range(256)) * 50, "EMPTY": b""}
        for name, data in files.items():
            self.put(name, data)
        for level in range(6):
            with self.subTest(level=level):
                for f in ("T.ZOK",):
                    if os.path.exists(self.path(f)):
                        os.remove(self.path(f))
                r = self.zok("a", "-m%d" % level, "T", *files)
                self.assertEqual(r.code, 0, r.text)
                for e in entries(self.archive()):
                    self.assertEqual(e["method"], "0" if level == 0 or e["unp"] == 0 else str(level), e["name"])
                    self.assertEqual(e["ver"], 20)
                self.assertEqual(self.extract_all(), files)
                self.assertIn("Ok", r.text)

    def test_store_fallback_for_incompressible_data(self):
        noise = random.Random(5).randbytes(20000)
        self.put("NOISE.BIN", noise)
        self.put("TEXT.TXT", text_data(3, 500))
        self.assertEqual(self.zok("a", "T", "NOISE.BIN", "TEXT.TXT").code, 0)
        got = {e["name"]: e for e in entries(self.archive())}
        self.assertEqual(got["NOISE.BIN"]["method"], "0")
        self.assertEqual(got["NOISE.BIN"]["pack"], len(noise))
        self.assertEqual(got["TEXT.TXT"]["method"], "3")
        self.assertEqual(self.extract_all()["NOISE.BIN"], noise)  # read again from its start
        # no fallback in a solid archive: the stream must go on through the file
        self.assertEqual(self.zok("a", "-s", "S", "NOISE.BIN", "TEXT.TXT").code, 0)
        for e in entries(self.archive("S.ZOK")):
            self.assertEqual(e["method"], "3")
        self.assertEqual(self.extract_all("S.ZOK")["NOISE.BIN"], noise)

    def test_path_switches(self):
        self.put(os.path.join("src", "a", "b.txt"), b"deep")
        cases = [([], "src\\a\\b.txt"), (["-ep1"], "a\\b.txt"), (["-ep"], "b.txt")]
        for switches, stored in cases:
            with self.subTest(switches=switches):
                if os.path.exists(self.path("T.ZOK")):
                    os.remove(self.path("T.ZOK"))
                r = self.zok("a", "-r", *switches, "T", "src\\*.*")
                self.assertEqual(r.code, 0, r.text)
                names = [e["name"] for e in entries(self.archive()) if not e["attr"] & 0x10]
                self.assertEqual(names, [stored])

    def test_sub_blocks_follow_their_entry(self):
        sub_k = raw_block(0x77, 0, b"kept-sub")
        sub_r = raw_block(0x77, 0, b"dropped-sub")
        self.write("T.ZOK", archive_bytes(stored_entry("K.TXT", b"keep"), sub_k,
                                          stored_entry("R.TXT", b"replace"), sub_r,
                                          raw_block(0x79, 0x4000, b"drop-on-update"),
                                          raw_block(0x79, 0, b"unknown-kept")))
        self.put("R.TXT", b"new contents")
        r = self.zok("a", "-m0", "T", "R.TXT")
        self.assertEqual(r.code, 0, r.text)
        blocks = walk(self.archive())[1]
        self.assertEqual([b.get("name", b["type"]) for b in blocks], ["K.TXT", 0x77, "R.TXT", 0x79])
        self.assertEqual(blocks[1]["raw"], sub_k)
        self.assertEqual(blocks[3]["raw"], raw_block(0x79, 0, b"unknown-kept"))

    def test_backup_names(self):
        self.put("A.TXT", b"one")
        for archive, backup in (("X.ZOK", "X.BAK"), ("Y.BAK", "Y.$BK")):
            with self.subTest(archive=archive):
                self.assertEqual(self.zok("a", archive, "A.TXT").code, 0)
                first = self.read(archive)
                self.put("A.TXT", b"two two")
                r = self.zok("a", "-b", archive, "A.TXT")
                self.assertEqual(r.code, 0, r.text)
                self.assertIn("Keep", r.text)
                self.assertEqual(self.read(backup), first)
                self.assertEqual(entries(self.read(archive))[0]["unp"], 7)

    def test_work_directory_elsewhere(self):
        os.makedirs(self.path("work"))
        os.makedirs(self.path("arch"))
        self.put("A.TXT", b"one")
        self.put("B.TXT", b"two")
        self.assertEqual(self.zok("a", "-wwork", "arch\\T", "A.TXT").code, 0)
        r = self.zok("a", "-wwork", "arch\\T", "B.TXT")
        self.assertEqual(r.code, 0, r.text)
        self.assertEqual([e["name"] for e in entries(self.read("arch/T.ZOK"))], ["A.TXT", "B.TXT"])
        self.assertEqual(os.listdir(self.path("work")), [])
        self.assertEqual(os.listdir(self.path("arch")), ["T.ZOK"])
        # A work directory that is not there: the temporary file's path is named as a path on disk.
        r = self.zok("a", "-wmissing", "arch\\T", "B.TXT")
        self.assertEqual(r.code, 2, r.text)
        self.assertRegex(r.text, r"Cannot create missing/\$ZOK\$_\w{6}\n")

    def test_comment_and_module_are_kept(self):
        comment = raw_block(0x75, 0, struct.pack("<HBBH", 5, 15, ord("0"), zlib.crc32(b"hello") & 0xFFFF)) + b"hello"
        comment = comment[:5] + struct.pack("<H", len(comment)) + comment[7:]
        comment = struct.pack("<H", zlib.crc32(comment[2:13]) & 0xFFFF) + comment[2:]
        main = struct.pack("<BHHHI", 0x73, 0x02, 13 + len(comment), 0, 0)
        module = b"MZ" + b"\x00" * 998
        old = module + MARKER + struct.pack("<H", zlib.crc32(main) & 0xFFFF) + main + comment + \
            stored_entry("A.TXT", b"one")
        self.write("T.ZOK", old)
        self.put("B.TXT", b"two")
        r = self.zok("a", "T", "B.TXT")
        self.assertEqual(r.code, 0, r.text)
        new = self.archive()
        self.assertEqual(new[:len(old)], old)  # module, marker, main header, comment, the kept entry
        self.assertEqual([e["name"] for e in entries(new[len(module):])], ["A.TXT", "B.TXT"])

    def test_refusals_leave_everything(self):
        good = archive_bytes(stored_entry("A.TXT", b"one"))
        broken = bytearray(archive_bytes(stored_entry("A.TXT", b"one"), stored_entry("B.TXT", b"two")))
        broken[20 + 37 + 3 + 2 + 30] ^= 0xFF  # a byte of B.TXT's header: its check value fails
        # a block with head_size 3 between two entries: the rest of the archive cannot be reached
        cut_walk = archive_bytes(stored_entry("A.TXT", b"one"), struct.pack("<HBHH", 0, 0x79, 0, 3) + b"x" * 30,
                                 stored_entry("B.TXT", b"two"))
        cases = [
            ("not an archive", b"just some text, no archive" * 10, ["a"], 2),
            ("wildcard name", None, ["a"], 6),
            ("volume switch on an existing archive", good, ["a", "-v50k"], 4),
            ("broken file header", bytes(broken), ["a"], 3),
            ("broken block before more entries", cut_walk, ["a"], 3),
            ("broken block before more entries, deleting", cut_walk, ["d"], 3),
        ]
        self.put("C.TXT", b"three")
        for what, content, args, code in cases:
            with self.subTest(what=what):
                name = "T*.ZOK" if content is None else "T.ZOK"
                if content is not None:
                    self.write("T.ZOK", content)
                r = self.zok(*args, name, "C.TXT")
                self.assertEqual(r.code, code, r.text)
                if content is not None:
                    self.assertEqual(self.archive(), content)
                self.assertEqual(self.temp_files(), [])

    def test_a_directory_as_the_archive_name_creates_nothing(self):
        # "DIR/" would become DIR/.ZOK: no name for a new archive (DOS cannot create it).
        os.makedirs(self.path("DIR"))
        self.put("C.TXT", b"three")
        for args in (["a", "DIR/"], ["a", "-sfx", "DIR\\"], ["a", ".ZOK"]):
            with self.subTest(args=args):
                r = self.zok(*args, "C.TXT")
                self.assertEqual(r.code, 2, r.text)
                self.assertIn("File create error", r.text)
                self.assertEqual(os.listdir(self.path("DIR")), [])
                self.assertEqual(sorted(os.listdir(self.dir)), ["C.TXT", "DIR"])
        self.assertEqual(self.zok("a", ".KEEP.ZOK", "C.TXT").code, 0)  # a dot-file name is one

    def test_zero_padding_behind_the_last_block(self):
        # Padding of zero bytes (as left by some copies) is no damage: the update goes on.
        self.write("T.ZOK", archive_bytes(stored_entry("A.TXT", b"one")) + bytes(100))
        self.put("C.TXT", b"three")
        for args in (["a", "T", "C.TXT"], ["d", "T", "A.TXT"]):
            with self.subTest(args=args):
                r = self.zok(*args)
                self.assertEqual(r.code, 0, r.text)
        self.assertEqual([e["name"] for e in entries(self.archive())], ["C.TXT"])

    def test_file_too_large_for_the_format(self):
        with open(self.path("HUGE.BIN"), "wb") as f:
            f.truncate((1 << 32) + 1)  # sparse: takes no room
        self.put("SMALL.TXT", b"small")
        r = self.zok("a", "T", "HUGE.BIN", "SMALL.TXT")
        self.assertEqual(r.code, 1, r.text)
        self.assertIn("HUGE.BIN: file is larger than 4 GB", r.text)
        self.assertEqual([e["name"] for e in entries(self.archive())], ["SMALL.TXT"])

    def test_cleared_archive_attribute_never_hides_a_file(self):
        # The host keeps no archive bit: after -ac a later -ao backup still takes the file.
        self.put("A.TXT", b"one")
        r = self.zok("a", "-ac", "T", "A.TXT")
        self.assertEqual(r.code, 0, r.text)
        self.assertIn("Clearing attributes...", r.text)
        self.put("A.TXT", b"changed")
        r = self.zok("a", "-ao", "N", "A.TXT")
        self.assertEqual(r.code, 0, r.text)
        self.assertEqual(self.extract_all("N.ZOK"), {"A.TXT": b"changed"})

    def test_archive_time_switches(self):
        self.put("A.TXT", b"one", 1999)
        self.put("B.TXT", b"two", 2003)
        self.assertEqual(self.zok("a", "-tl", "T", "A.TXT", "B.TXT").code, 0)
        self.assertEqual(time.localtime(os.stat(self.path("T.ZOK")).st_mtime).tm_year, 2003)
        os.utime(self.path("T.ZOK"), (time.mktime((2001, 1, 1, 0, 0, 0, 0, 0, -1)),) * 2)
        self.put("C.TXT", b"three")
        self.assertEqual(self.zok("a", "-tk", "T", "C.TXT").code, 0)
        self.assertEqual(time.localtime(os.stat(self.path("T.ZOK")).st_mtime).tm_year, 2001)


class StdoutLines(AddTestCase):
    """The plain-text lines of the adding commands, with the percentage updates left out."""

    def test_lines_of_each_outcome(self):
        self.put("A.TXT", b"one")
        added = "A.TXT" + " " * 45 + "     \b\b\b\b\b  Ok "
        cases = [
            (["a", "T", "A.TXT"], 0, "\n Creating archive T.ZOK\n\n Adding    " + added + "\n Done"),
            (["a", "T", "A.TXT"], 0, "\n Updating archive T.ZOK\n\n Updating  " + added + "\n Done"),
            (["u", "T", "A.TXT"], 1, "\n Updating archive T.ZOK\n\n Warning:  no files"),
            (["m", "T", "NONE.TXT"], 1,
             "\n Cannot find NONE.TXT\n Updating archive T.ZOK\n\n Deleting files ...\n Warning:  no files"),
            (["m", "T", "A.TXT"], 0, "\n Updating archive T.ZOK\n\n Updating  " + added +
             "\n Deleting files ...\n  Deleting A.TXT" + " " * 25 + "    deleted\n Done"),
            (["d", "T", "A.TXT"], 0, "\n Deleting from  T.ZOK\n Deleting  A.TXT\n Erasing empty archive T.ZOK\n Done"),
        ]
        for args, code, expected in cases:
            with self.subTest(args=args):
                r = self.zok(*args)
                self.assertEqual(r.code, code, r.text)
                text = re.sub(r"(\x08{4} *\d+%)+", "", r.text)
                self.assertEqual(text, "\nZOK 1.0  File archiver" + expected + "\n")

    def test_names_with_control_characters_are_shown_safely(self):
        # A name on disk may hold control characters (an escape sequence): the lines show
        # them as '_', as the listing does; the stored name keeps them.
        name = "E\x1b[2J.TXT"
        self.put(name, b"e")
        r = self.zok("m", "T", "E*.TXT")
        self.assertEqual(r.code, 0, r.text)
        self.assertIn(" Adding    E_[2J.TXT ", r.text)
        self.assertIn("  Deleting E_[2J.TXT ", r.text)
        self.assertNotIn(b"\x1b", r.out)
        self.assertFalse(os.path.exists(self.path(name)))
        self.assertEqual([e["name"] for e in entries(self.archive())], [name])

    def test_each_percentage_once_per_file(self):
        # The compressor reads again at the end of a file and the store fallback reads a file
        # twice: neither may print a step again. Each file's percentages rise to 100 (0 when empty).
        self.put("EMPTY.TXT", b"")
        self.put("NOISE.BIN", random.Random(7).randbytes(300000))
        self.put("TEXT.TXT", text_data(11, 60000))
        names = ["EMPTY.TXT", "NOISE.BIN", "TEXT.TXT"]
        for level in ("-m0", "-m3"):
            with self.subTest(level=level):
                r = self.zok("a", level, "P" + level[-1], *names)
                self.assertEqual(r.code, 0, r.text)
                pieces = r.text.split("\n Adding    ")[1:]
                self.assertEqual(len(pieces), len(names))
                for name, piece in zip(names, pieces):
                    shown = [int(p) for p in re.findall(r"\x08{4} *(\d+)%", piece)]
                    self.assertEqual(shown, sorted(set(shown)), name)
                    self.assertEqual(shown[-1:], [0 if name == "EMPTY.TXT" else 100], name)

    def test_archive_name_shown_as_spelled(self):
        self.put("A.TXT", b"one")
        os.mkdir(self.path("out"))
        self.put("junk.zok", b"not an archive at all")
        cases = [
            (["a", "arch", "A.TXT"], " Creating archive arch.ZOK"),
            (["a", "Arch", "A.TXT"], " Updating archive Arch.ZOK"),
            (["l", "arch"], " Archive arch.ZOK"),
            (["t", "arch"], " Testing archive arch.ZOK"),
            (["x", "-y", "arch", "out/"], " Extracting from arch.ZOK"),
            (["l", "junk.zok"], " junk.zok       is not ZOK archive"),
        ]
        for args, line in cases:
            with self.subTest(args=args):
                r = self.zok(*args)
                self.assertIn("\n" + line + "\n", r.text)
        self.assertIn("arch.ZOK", os.listdir(self.dir))
        self.assertNotIn("ARCH.ZOK", os.listdir(self.dir))
        self.assertNotIn("Arch.ZOK", os.listdir(self.dir))  # updated in place, not beside


class MoveAndNames(AddTestCase):
    def make_tree(self):
        files = {"TREE\\X.TXT": b"x", "TREE\\A\\Y.TXT": b"y" * 3000, "TREE\\A\\B\\Z.TXT": b"z",
                 "TREE\\C\\W.TXT": b"w"}
        for name, data in files.items():
            self.put(os.path.join(*name.split("\\")), data)
        return files

    def test_move_removes_files_then_directories_bottom_up(self):
        files = self.make_tree()
        r = self.zok("m", "-r", "T", "tree\\*.*")
        self.assertEqual(r.code, 0, r.text)
        self.assertIn("Deleting files and directories...", r.text)
        self.assertEqual(os.listdir(self.path("TREE")), [])
        self.assertEqual(self.extract_all(), files)

    def test_move_files_only_leaves_directories(self):
        self.make_tree()
        r = self.zok("mf", "-r", "T", "tree\\*.*")
        self.assertEqual(r.code, 0, r.text)
        left = sorted(os.path.relpath(os.path.join(root, d), self.dir)
                      for root, dirs, _files in os.walk(self.path("TREE")) for d in dirs)
        self.assertEqual(left, [os.path.join("TREE", "A"), os.path.join("TREE", "A", "B"), os.path.join("TREE", "C")])
        self.assertEqual([f for _r, _d, fs in os.walk(self.path("TREE")) for f in fs], [])

    def test_move_keeps_a_file_stored_with_read_errors(self):
        # A read error of a removable medium answered with Ignore: the file is stored with
        # zeros for the part that could not be read. That is an error, and m keeps the file.
        bad = self.put("BAD.BIN", random.Random(2).randbytes(20000))
        self.put("OK.TXT", b"fine")
        for command in ("a", "m"):
            with self.subTest(command=command):
                r = self.zok(command, "T", "BAD.BIN", "OK.TXT", stdin=b"i",
                             env={"ZOK_FAULT": "read_eio=5000,match=BAD.BIN,times=1", "ZOK_REMOVABLE": "1"})
                self.assertEqual(r.code, 1, r.text)
                self.assertIn("BAD.BIN: read error, stored with zeros for the unreadable data", r.text)
                self.assertIn("Warning:  1 file stored with read errors", r.text)
                self.assertTrue(os.path.exists(bad))
        self.assertFalse(os.path.exists(self.path("OK.TXT")))  # stored whole: moved
        self.assertEqual(self.zok("t", "T").code, 0)

    def test_names_keep_their_case_and_dots(self):
        files = {"Makefile": b"make", "Sub\\Main.c": b"main", ".profile": b"dot", "profile": b"plain",
                 ".git\\config": b"cfg", "README": b"upper", "readme": b"lower"}
        for name, data in files.items():
            self.put(os.path.join(*name.split("\\")), data)
        # typed in other cases: each file is stored as it is spelled on disk
        r = self.zok("a", "-r", "T", "makefile", "sub/main.c", ".profile", "profile", ".git", "readme", "README")
        self.assertEqual(r.code, 0, r.text)
        self.assertIn(" Adding    Sub\\Main.c ", r.text)
        names = sorted(e["name"] for e in entries(self.archive()))
        self.assertEqual(names, sorted(list(files) + [".git"]))
        self.assertEqual(self.extract_all(), files)
        # listing and extraction masks still match without regard to case
        r = self.zok("l", "T", "MAIN.C")
        self.assertIn(" Main.c ", r.text)
        r = self.zok("e", "-y", "T", "SUB\\*.C", "out2/")
        self.assertEqual(r.code, 0, r.text)
        self.assertEqual(os.listdir(self.path("out2")), ["Main.c"])
        # over a user's file of one of the two spellings: both members still come back
        self.put(os.path.join("out3", "readme"), b"user's")
        r = self.zok("x", "-y", os.path.join("..", "T.ZOK"), "README", "readme", cwd=self.path("out3"))
        self.assertEqual(r.code, 0, r.text)
        self.assertEqual({n: self.read(os.path.join("out3", n)) for n in os.listdir(self.path("out3"))},
                         {"README": b"upper", "readme": b"lower"})

    def test_a_typed_name_means_the_file_of_its_spelling_when_there_is_one(self):
        self.put("a.txt", b"lower")
        self.put("A.TXT", b"upper")
        self.put("Only.txt", b"only")
        r = self.zok("m", "T", "a.txt", "only.TXT")
        self.assertEqual(r.code, 0, r.text)
        self.assertEqual(sorted(e["name"] for e in entries(self.archive())), ["Only.txt", "a.txt"])
        self.assertEqual(sorted(os.listdir(self.dir)), ["A.TXT", "T.ZOK"])

    def test_a_trailing_dot_means_no_extension(self):
        # "NAME." names NAME as on DOS, for archives, list files, masks' directories and
        # destinations alike; an entry that really is called "NAME." is still itself.
        self.put("Notes", b"notes")
        self.put(os.path.join("Sub", "x.txt"), b"x")
        self.put("dotted.", b"with dot")
        self.put("dotted", b"without")
        self.put("list", b"notes.\r\n")
        r = self.zok("a", "Plain.", "@list.", "sub.\\*.txt", "dotted.")
        self.assertEqual(r.code, 0, r.text)
        self.assertFalse(os.path.exists(self.path("Plain.")))
        self.assertEqual(sorted(e["name"] for e in entries(self.archive("Plain"))), ["Notes", "Sub\\x.txt", "dotted."])
        r = self.zok("e", "plain.", "NOTES.", "out.\\")
        self.assertEqual(r.code, 0, r.text)
        self.assertEqual(os.listdir(self.path("out")), ["Notes"])

    def test_named_links_and_fifos_are_reported_not_read(self):
        self.put("real.txt", b"real")
        os.symlink("real.txt", self.path("link.txt"))
        os.mkfifo(self.path("pipe"))
        r = self.zok("a", "T", "link.txt", "pipe", "real.txt", timeout=20)
        self.assertEqual(r.code, 1, r.text)
        self.assertIn(" Not a file or directory, not added: link.txt\n Not a file or directory, not added: pipe\n",
                      r.text)
        self.assertEqual([e["name"] for e in entries(self.archive())], ["real.txt"])

    def test_long_paths_round_trip(self):
        deep = os.path.join(*(["level_with_a_long_directory_name"] * 4), "file with spaces, commas+[x].data")
        self.put(deep, b"deep data")
        self.assertGreater(len(deep), 80)
        r = self.zok("a", "-r", "T", "level_with_a_long_directory_name\\*.*")
        self.assertEqual(r.code, 0, r.text)
        got = self.extract_all()
        self.assertEqual(got, {deep.replace(os.sep, "\\"): b"deep data"})

    def test_many_small_files_in_one_solid_block(self):
        files = {"S%03d.TXT" % i: text_data(i, 3) for i in range(40)}
        for n, d in files.items():
            self.put(n, d)
        r = self.zok("a", "-s", "T", "S*.TXT")
        self.assertEqual(r.code, 0, r.text)
        listed = entries(self.archive())
        self.assertEqual(len(listed), 40)
        self.assertTrue(all(e["pack"] > 0 for e in listed))
        self.assertEqual(self.extract_all(), files)


class ReadOnlyFiles(AddTestCase):
    """Read-only files are refused as DOS refuses them: never deleted, never replaced."""

    def tearDown(self):
        for root, _dirs, files in os.walk(self.dir):
            for f in files:
                os.chmod(os.path.join(root, f), 0o644)
        super().tearDown()

    def test_move_keeps_a_read_only_source(self):
        self.put("RO.TXT", b"read-only source")
        self.put("RW.TXT", b"writable source")
        os.chmod(self.path("RO.TXT"), 0o444)
        r = self.zok("m", "T", "RO.TXT", "RW.TXT")
        self.assertEqual(r.code, 0, r.text)  # as on DOS: the line says it, the run goes on
        self.assertRegex(r.text, r"Deleting RO\.TXT +NOT DELETED")
        self.assertRegex(r.text, r"Deleting RW\.TXT +deleted")
        self.assertTrue(os.path.exists(self.path("RO.TXT")))
        self.assertFalse(os.path.exists(self.path("RW.TXT")))
        self.assertEqual(self.extract_all(), {"RO.TXT": b"read-only source", "RW.TXT": b"writable source"})

    def test_read_only_archive_is_never_replaced(self):
        old = archive_bytes(stored_entry("A.TXT", b"one"), stored_entry("B.TXT", b"two"))
        rows = [
            # command line, exit code, message, files left on disk afterwards
            (["a", "T.ZOK", "C.TXT"], 6, "File open error", ["C.TXT"]),
            (["m", "T.ZOK", "C.TXT"], 6, "File open error", ["C.TXT"]),
            (["u", "T.ZOK", "C.TXT"], 6, "File open error", ["C.TXT"]),
            (["d", "T.ZOK", "A.TXT"], 2, "Cannot create T.ZOK", ["C.TXT"]),
            (["k", "T.ZOK"], 6, "Cannot open T.ZOK", ["C.TXT"]),
            (["rr", "T.ZOK"], 6, "Cannot open T.ZOK", ["C.TXT"]),
        ]
        for args, code, message, left in rows:
            with self.subTest(args=args):
                self.put("C.TXT", b"three")
                self.write("T.ZOK", old)
                os.chmod(self.path("T.ZOK"), 0o444)
                r = self.zok(*args)
                self.assertEqual(r.code, code, r.text)
                self.assertIn(message, r.text)
                self.assertEqual(self.archive(), old)
                self.assertEqual(self.temp_files(), [])
                self.assertEqual(sorted(f for f in os.listdir(self.dir) if f != "T.ZOK"), left)
                os.chmod(self.path("T.ZOK"), 0o644)

    def test_backup_switch_renames_a_read_only_archive(self):
        # DOS renames a read-only file: -b keeps the old archive, the new one takes the name.
        old = archive_bytes(stored_entry("A.TXT", b"one"), stored_entry("B.TXT", b"two"))
        self.write("T.ZOK", old)
        os.chmod(self.path("T.ZOK"), 0o444)
        r = self.zok("d", "-b", "T.ZOK", "A.TXT")
        self.assertEqual(r.code, 0, r.text)
        self.assertEqual(self.read("T.BAK"), old)
        self.assertEqual([e["name"] for e in entries(self.archive())], ["B.TXT"])


class SolidGroups(AddTestCase):
    def flags_by_name(self, archive="T.ZOK"):
        return [(e["name"], bool(e["flags"] & FILE_SOLID)) for e in entries(self.archive(archive))]

    def test_every_three_files(self):
        names = ["F%d.TXT" % i for i in range(1, 7)]
        for i, n in enumerate(names):
            self.put(n, text_data(i, 50))
        self.assertEqual(self.zok("a", "-s3", "T", *names).code, 0)
        self.assertEqual(self.flags_by_name(), [("F1.TXT", False), ("F2.TXT", True), ("F3.TXT", True),
                                                ("F4.TXT", False), ("F5.TXT", True), ("F6.TXT", True)])
        self.assertTrue(walk(self.archive())[0] & ARC_SOLID)

    def test_by_extension(self):
        names = ["A.TXT", "B.TXT", "C.DOC", "D", "E.DOC"]
        for i, n in enumerate(names):
            self.put(n, text_data(i, 50))
        self.assertEqual(self.zok("a", "-se", "T", *names).code, 0)
        self.assertEqual(self.flags_by_name(), [("D", False), ("C.DOC", True), ("E.DOC", False),
                                                ("A.TXT", True), ("B.TXT", False)])
        self.assertEqual(len(self.extract_all()), 5)

    def test_solid_switch_with_store_level(self):
        self.put("A.TXT", text_data(1, 50))
        self.put("B.TXT", text_data(2, 50))
        self.assertEqual(self.zok("a", "-s", "-m0", "T", "A.TXT", "B.TXT").code, 0)
        main_flags, _ = walk(self.archive())
        self.assertFalse(main_flags & ARC_SOLID)
        self.assertEqual([(e["method"], e["flags"] & FILE_SOLID) for e in entries(self.archive())],
                         [("0", 0), ("0", 0)])


class Volumes(AddTestCase):
    def volumes(self):
        return sorted(f for f in os.listdir(self.dir) if f.upper().startswith("V.") and not f.startswith("$"))

    def test_fixed_sizes_extract_back_exactly(self):
        files = {"F%02d.TXT" % i: text_data(i, 100 + 40 * i) for i in range(10)}
        files["NOISE.BIN"] = random.Random(9).randbytes(30000)
        for n, d in files.items():
            self.put(n, d)
        sizes = [([], "-v%db" % s, s) for s in range(1000, 5000, 211)] + [([], "-v20k", 20 * 1024), ([], "-v7b", None)]
        sizes += [(["-s"], "-v%db" % s, s) for s in range(1000, 5000, 617)]
        closing_parts = 0
        for extra, switch, size in sizes:
            with self.subTest(switch=switch, extra=extra):
                for f in self.volumes():
                    os.remove(self.path(f))
                r = self.zok("a", switch, *extra, "V", *files)
                self.assertEqual(r.code, 0, r.text)
                vols = self.volumes()
                if size is None:  # below 1000 bytes volumes are off
                    self.assertEqual(vols, ["V.ZOK"])
                    continue
                self.assertGreater(len(vols), 1)
                self.assertEqual(r.text.count(" Creating %sarchive V." % ("solid " if extra else "")), len(vols))
                for v in vols:
                    self.assertLessEqual(os.path.getsize(self.path(v)), size, v)
                    for e in entries(self.read(v)):
                        if e["pack"] == 0 and e["flags"] & FILE_CONT_PREV and e["unp"]:
                            closing_parts += 1
                got = self.extract_all("V.ZOK")
                self.assertEqual(got, files)
                shutil.rmtree(self.path("out"))
        self.assertGreater(closing_parts, 0, "no volume was closed at a header boundary")

    def test_volume_closed_behind_a_file(self):
        # Stored files of known sizes: a volume holds the marker and main header (20 bytes),
        # file A's header and its 1000 bytes, then `room` bytes. It is closed right behind
        # A (the next volume begins with A's empty closing part) when the room is below
        # A's header size or below B's; otherwise B begins in the first volume.
        data_a, data_b = text_data(1, 100)[:1000], text_data(2, 50)[:500]
        cases = [(60, 1, 50, True), (1, 60, 50, True), (60, 1, 100, False)]
        for len_a, len_b, room, closed in cases:
            with self.subTest(len_a=len_a, len_b=len_b, room=room):
                for f in os.listdir(self.dir):
                    if not os.path.isdir(self.path(f)):
                        os.remove(self.path(f))
                name_a, name_b = "A" * (len_a - 1) + "1", "B" * (len_b - 1) + "2"
                self.put(name_a, data_a)
                self.put(name_b, data_b)
                size = 20 + 32 + len_a + len(data_a) + room
                r = self.zok("a", "-m0", "-v%db" % size, "V", name_a, name_b)
                self.assertEqual(r.code, 0, r.text)
                first = entries(self.read("V.ZOK"))
                second = entries(self.read("V.Z00"))
                self.assertEqual(first[0]["pack"], len(data_a))
                self.assertEqual(bool(first[0]["flags"] & FILE_CONT_NEXT), closed)
                if closed:
                    self.assertEqual(len(first), 1)
                    self.assertEqual(first[0]["crc"], 0xFFFFFFFF)
                    closing = second[0]
                    self.assertEqual((closing["name"], closing["pack"], closing["unp"]), (name_a, 0, len(data_a)))
                    self.assertEqual(closing["flags"] & (FILE_CONT_PREV | FILE_CONT_NEXT), FILE_CONT_PREV)
                    self.assertEqual(closing["crc"], zlib.crc32(data_a))
                    self.assertEqual(second[1]["name"], name_b)
                else:
                    self.assertEqual([e["name"] for e in first], [name_a, name_b])
                for v in self.volumes():
                    self.assertLessEqual(os.path.getsize(self.path(v)), size, v)
                self.assertEqual(self.extract_all("V.ZOK"), {name_a: data_a, name_b: data_b})
                shutil.rmtree(self.path("out"))

    def test_directories_between_volumes(self):
        files = {}
        for d in range(6):
            name = "T\\D%d\\SUB_%d\\F.TXT" % (d, d)
            files[name] = text_data(d, 60)
            self.put(os.path.join(*name.split("\\")), files[name])
        for size in range(1000, 3000, 97):
            with self.subTest(size=size):
                for f in self.volumes():
                    os.remove(self.path(f))
                r = self.zok("a", "-r", "-v%db" % size, "V", "T\\*.*")
                self.assertEqual(r.code, 0, r.text)
                for v in self.volumes():
                    self.assertLessEqual(os.path.getsize(self.path(v)), size, v)
                got = self.extract_all("V.ZOK")
                self.assertEqual(got, files)
                shutil.rmtree(self.path("out"))


    def test_volumes_sized_by_free_space_want_the_temporary_files_on_another_file_system(self):
        # "The same disk" is the same file system, whatever drive letters say.
        self.put("A.TXT", text_data(1, 3000))
        with self.small_disk(1024) as disk:
            for archive, switches, code in ((os.path.join(disk, "V"), [], 0), ("V", ["-w" + disk], 0),
                                            ("C:V2", [], 5), (os.path.join(disk, "V3"), ["-w" + disk], 5)):
                with self.subTest(archive=archive, switches=switches):
                    r = self.zok("a", "-v", *switches, archive, "A.TXT")
                    self.assertEqual(r.code, code, r.text)
                    self.assertEqual("and place temporary files on same disk" in r.text, code == 5)
            self.assertEqual(self.zok("t", os.path.join(disk, "V")).code, 0)
        self.assertEqual(self.zok("t", "V").code, 0)
        self.assertFalse(os.path.exists(self.path("V2.ZOK")))

    def test_next_volume_is_asked_for_on_a_removable_disk_away_from_the_work_directory(self):
        data = random.Random(4).randbytes(30000)
        self.put("R.BIN", data)
        removable = {"ZOK_REMOVABLE": "1"}
        with self.small_disk(1024) as disk:
            r = self.zok("a", "-v10k", os.path.join(disk, "S"), "R.BIN", stdin=b"y\n" * 4, env=removable)
            self.assertEqual(r.code, 0, r.text)
            self.assertEqual(r.text.count("Create next volume ?"), 2)
            self.assertEqual(sorted(os.listdir(disk)), ["S.Z00", "S.Z01", "S.ZOK"])
            r = self.zok("a", "-v10k", os.path.join(disk, "N"), "R.BIN", stdin=b"n\n", env=removable)
            self.assertEqual(r.code, 255, r.text)
            self.assertEqual(sorted(os.listdir(disk)), ["S.Z00", "S.Z01", "S.ZOK"])
        r = self.zok("a", "-v10k", "S", "R.BIN", env=removable)  # the work directory's own disk
        self.assertEqual(r.code, 0, r.text)
        self.assertNotIn("Create next volume", r.text)

    def test_an_unfinished_set_leaves_only_what_was_there(self):
        # Stored noise of 30,000 bytes in volumes of 10 KB: V.ZOK, V.Z00, V.Z01, V.Z02.
        self.put("NOISE.BIN", random.Random(5).randbytes(30000))
        cases = [
            # what, archive name, file there before, answer, environment, exit code
            ("write error in a later volume", "V", None, b"", {"ZOK_FAULT": "write_enospc=100,match=V.Z01"}, 5),
            ("No to overwriting the next volume", "V", "V.Z00", b"n", None, 2),  # "File create error"
            ("Quit at overwriting the next volume", "V", "V.Z00", b"q", None, 255),
            ("input at its end at the question", "V", "V.Z00", b"", None, 255),
            # After .[99 the count would reach '\\': no name can follow.
            ("no volume name after .[99", "V.[99", None, b"", None, 2),
        ]
        for what, name, there, answer, env, code in cases:
            with self.subTest(what=what):
                if there:
                    self.put(there, b"precious")
                r = self.zok("a", "-m0", "-v10k", name, "NOISE.BIN", stdin=answer, env=env)
                self.assertEqual(r.code, code, r.text)
                left = sorted(f for f in os.listdir(self.dir) if f != "NOISE.BIN")
                self.assertEqual(left, [there] if there else [])
                if there:
                    self.assertEqual(self.read(there), b"precious")
                    os.remove(self.path(there))
        self.assertIn("Too many volumes: no volume name follows V.[99", r.text)


class Passwords(AddTestCase):
    def test_encrypted_round_trips(self):
        files = {"A.TXT": text_data(1, 3000), "B.TXT": b"x" * 17, "C.BIN": random.Random(3).randbytes(5000)}
        for n, d in files.items():
            self.put(n, d)
        for switches in (["-v3000b"], ["-s"], ["-m0"]):
            with self.subTest(switches=switches):
                for f in os.listdir(self.dir):
                    if f.startswith("P."):
                        os.remove(self.path(f))
                r = self.zok("a", "-psecret", *switches, "P", *files)
                self.assertEqual(r.code, 0, r.text)
                for e in entries(self.read("P.ZOK")):
                    self.assertTrue(e["flags"] & 0x04, e["name"])
                    if not e["flags"] & (FILE_CONT_PREV | FILE_CONT_NEXT):
                        self.assertEqual(e["pack"] % 16, 0, e["name"])
                out = self.path("out")
                os.makedirs(out)
                r = self.zok("x", "-y", "-psecret", os.path.join("..", "P.ZOK"), cwd=out)
                self.assertEqual(r.code, 0, r.text)
                for n, d in files.items():
                    with open(os.path.join(out, n), "rb") as f:
                        self.assertEqual(f.read(), d)
                shutil.rmtree(out)


class NoDataLoss(AddTestCase):
    def make_old(self):
        self.put("A.TXT", text_data(1, 3000))
        self.assertEqual(self.zok("a", "T", "A.TXT").code, 0)
        self.put("BIG.TXT", text_data(2, 60000))
        return self.archive()

    def test_full_disk_during_update(self):
        old = self.make_old()
        for limit in (0, 100, 5000, 20000, 60000):
            with self.subTest(limit=limit):
                r = self.zok("a", "T", "BIG.TXT", env={"ZOK_FAULT": "write_enospc=%d,match=$ZOK$_" % limit})
                self.assertEqual(r.code, 5, r.text)
                self.assertIn("Write error", r.text)
                self.assertEqual(self.archive(), old)
                self.assertEqual(self.temp_files(), [])

    def test_real_full_disk(self):
        noise = random.Random(11).randbytes(400 * 1024)
        self.put("NOISE.BIN", noise)
        self.put("A.TXT", text_data(1, 300))
        with self.small_disk(256) as disk:
            archive = os.path.join(disk, "T.ZOK")
            self.assertEqual(self.zok("a", archive, "A.TXT").code, 0)
            with open(archive, "rb") as f:
                old = f.read()
            for switches in ([], ["-s"], ["-m0"]):
                with self.subTest(switches=switches):
                    r = self.zok("a", *switches, archive, "NOISE.BIN")
                    self.assertEqual(r.code, 5, r.text)
                    self.assertIn("Write error", r.text)
                    with open(archive, "rb") as f:
                        self.assertEqual(f.read(), old)
                    self.assertEqual(sorted(os.listdir(disk)), ["T.ZOK"])
            r = self.zok("a", os.path.join(disk, "NEW"), "NOISE.BIN")
            self.assertEqual(r.code, 5, r.text)
            self.assertEqual(sorted(os.listdir(disk)), ["T.ZOK"])

    def test_full_disk_creating_a_new_archive(self):
        self.put("A.TXT", text_data(1, 3000))
        r = self.zok("a", "N", "A.TXT", env={"ZOK_FAULT": "write_enospc=300"})
        self.assertEqual(r.code, 5, r.text)
        self.assertFalse(os.path.exists(self.path("N.ZOK")))
        self.assertEqual(self.temp_files(), [])

    def test_break_at_random_points(self):
        old = self.make_old()
        rnd = random.Random(7)
        interrupted = 0
        for _ in range(8):
            env = dict(self.env)
            proc = subprocess.Popen([ZOK_BIN, "a", "-m5", "T", "BIG.TXT"], cwd=self.dir, env=env,
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            time.sleep(rnd.uniform(0.01, 0.25))
            proc.send_signal(signal.SIGINT)
            proc.communicate(timeout=60)
            data = self.archive()
            if proc.returncode == 0:  # finished before the break: the new archive is complete
                self.assertEqual(len(entries(data)), 2)
            else:
                # 255: the break handler ended the run; -SIGINT: the signal came before it was installed
                self.assertIn(proc.returncode, (255, -signal.SIGINT))
                if data != old:
                    # A break after the replacement (while the closing lines are printed)
                    # still ends with 255, but then the new archive is the complete one.
                    self.assertEqual(len(entries(data)), 2)
                    self.assertEqual(self.zok("t", "T").code, 0)
                else:
                    interrupted += 1
            self.write("T.ZOK", old)
            self.assertEqual(self.temp_files(), [])
        self.assertGreater(interrupted, 0)

    def test_break_while_creating_leaves_nothing(self):
        self.put("BIG.TXT", text_data(2, 60000))
        for delay in (0.02, 0.08):
            proc = subprocess.Popen([ZOK_BIN, "a", "-m5", "NEW", "BIG.TXT"], cwd=self.dir, env=self.env,
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            time.sleep(delay)
            proc.send_signal(signal.SIGINT)
            proc.communicate(timeout=60)
            self.assertIn(proc.returncode, (0, 255, -signal.SIGINT))
            if os.path.exists(self.path("NEW.ZOK")):
                # Finished, or broken after the archive was complete and its name no longer
                # kept for the clean-up: then it is whole.
                self.assertEqual([e["name"] for e in entries(self.archive("NEW.ZOK"))], ["BIG.TXT"])
                self.assertEqual(self.zok("t", "NEW").code, 0)
                os.remove(self.path("NEW.ZOK"))
            else:
                self.assertNotEqual(proc.returncode, 0)
            self.assertEqual(self.temp_files(), [])

    def test_two_updates_of_one_archive(self):
        self.put("BIG.TXT", text_data(2, 60000))
        self.put("OTHER.TXT", b"other")
        for existing in (False, True):
            with self.subTest(existing=existing):
                for f in ("T.ZOK",):
                    if os.path.exists(self.path(f)):
                        os.remove(self.path(f))
                if existing:
                    self.put("A.TXT", b"first entry")
                    self.assertEqual(self.zok("a", "T", "A.TXT").code, 0)
                first = subprocess.Popen([ZOK_BIN, "a", "-m5", "T", "BIG.TXT"], cwd=self.dir, env=self.env,
                                         stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                # wait until the first one holds the archive: its temporary archive exists (update),
                # or the new archive has its headers (creation)
                deadline = time.time() + 30
                while first.poll() is None and time.time() < deadline:
                    if self.temp_files() if existing else (os.path.exists(self.path("T.ZOK")) and
                                                           os.path.getsize(self.path("T.ZOK")) >= 20):
                        break
                    time.sleep(0.002)
                second = self.zok("a", "T", "OTHER.TXT")
                out, _ = first.communicate(timeout=60)
                self.assertEqual(first.returncode, 0, out)
                names = [e["name"] for e in entries(self.archive())]
                expected = (["A.TXT"] if existing else []) + ["BIG.TXT"]
                if second.code == 0:  # only when the first had finished already
                    expected.append("OTHER.TXT")
                else:
                    self.assertEqual(second.code, 6, second.text)
                self.assertEqual(names, expected)
                self.assertEqual(self.temp_files(), [])

if __name__ == "__main__":
    unittest.main()

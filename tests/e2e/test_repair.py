"""test_repair - the recovery record (rr, -rr) and command r on real archives of corpus data:
sectors rebuilt into _RECOVER.ZOK, the archive reconstructed into _RECONST.ZOK after
truncation, inserted or overwritten garbage, a destroyed MainHeader or first sector, the
questions on the way, and the refusals."""
import os
import random
import struct
import unittest
import zlib

from test_add import AddTestCase, archive_bytes, entries, stored_entry, walk
from zokarchive import old_archive
from zoktest import CORPUS, Terminal

ARC_SOLID = 0x08
ARC_RECOVERY = 0x40
FILES = ["paper3", "paper4", "paper5", "paper6", "progc"]


def protect_header(data):
    """(position, rec_sectors, total_blocks, add_size) of the ProtectHeader, or None."""
    for block in walk(data)[1]:
        if block["type"] == 0x78:
            add, version, sectors, total = struct.unpack_from("<IBHI", data, block["pos"] + 7)
            return block["pos"], sectors, total, add
    return None


def headers_ok(data):
    """Every FileHeader's check value is right (walk asserts it) and the layout ends cleanly."""
    walk(data)
    return True


class RepairCase(AddTestCase):
    def setUp(self):
        super().setUp()
        if not os.path.isdir(os.path.join(CORPUS, "calgary")):
            self.skipTest("corpus not found")
        for name in FILES:
            with open(os.path.join(CORPUS, "calgary", name), "rb") as f:
                self.put(name.upper(), f.read())

    def make(self, *switches, name="T.ZOK"):
        r = self.zok("a", *switches, name, *[f.upper() for f in FILES])
        self.assertEqual(r.code, 0, r.text)
        return self.read(name)

    def damage(self, data, sector, start=0, end=512, seed=1):
        rnd = random.Random(seed)
        b = bytearray(data)
        for i in range(512 * sector + start, 512 * sector + end):
            b[i] ^= rnd.randrange(1, 256)
        return bytes(b)

    def repair(self, data, answers=b"", *switches):
        self.write("D.ZOK", data)
        return self.zok("r", *switches, "D.ZOK", stdin=answers)

    def check_t(self, name):
        r = self.zok("t", name)
        return r.code, r.text


class Protect(RepairCase):
    def test_rr_adds_and_rr0_removes(self):
        plain = self.make()
        self.assertIsNone(protect_header(plain))
        r = self.zok("rr", "T")
        self.assertEqual(r.code, 0, r.text)
        for line in ("Protecting archive", "Protecting T.ZOK", "Adding data recovery record", "Done"):
            self.assertIn(line, r.text)
        data = self.read("T.ZOK")
        pos, sectors, total, add = protect_header(data)
        self.assertEqual((sectors, total, add), (4, (pos + 511) // 512, 2 * total + 512 * 4))
        self.assertTrue(struct.unpack_from("<H", data, 10)[0] & ARC_RECOVERY)
        self.assertEqual(self.check_t("T.ZOK")[0], 0)
        r = self.zok("rr0", "T")
        self.assertEqual(r.code, 0, r.text)
        self.assertEqual(self.read("T.ZOK"), plain)

    def test_refused_archives_stay_unchanged(self):
        for data, what in ((archive_bytes(stored_entry("A.TXT", b"a"), main_flags=0x04), "Locked archive"),
                           (old_archive([("A.TXT", b"a")]), "old format")):
            with self.subTest(what=what):
                self.write("L.ZOK", data)
                r = self.zok("rr", "L")
                self.assertEqual(r.code, 4, r.text)
                self.assertEqual(self.read("L.ZOK"), data)

    def test_volumes_with_records_read_back(self):
        self.make("-v30000b", "-rr", "-m1", name="V.ZOK")
        names = ["V.ZOK"] + sorted(n for n in os.listdir(self.dir) if n.startswith("V.Z0"))
        self.assertGreater(len(names), 2)
        for n in names:
            data = self.read(n)
            self.assertLessEqual(len(data), 30000, n)
            self.assertEqual(protect_header(data)[1], 2, n)  # N from the volume size
        r = self.zok("rr0", names[1])  # rr works on single volumes too
        self.assertEqual(r.code, 0, r.text)
        self.assertIsNone(protect_header(self.read(names[1])))
        out = self.path("out")
        os.makedirs(out)
        r = self.zok("x", "-y", "-v", os.path.join("..", "V.ZOK"), cwd=out)
        self.assertEqual(r.code, 0, r.text)
        for name in FILES:
            self.assertEqual(self.read(os.path.join("out", name.upper())), self.read(name.upper()))


    def test_after_authenticity_and_behind_a_self_extractor(self):
        good = self.make("-av", "-rr")
        types = [b["type"] for b in walk(good)[1]]
        self.assertEqual(types[-2:], [0x76, 0x78])  # the record comes last, covering the block
        r = self.zok("s", "-rr", "T")
        self.assertEqual(r.code, 0, r.text)
        sfx = self.read("T.EXE")
        for data, name in ((good, "T.ZOK"), (sfx, "T.EXE")):
            with self.subTest(name=name):
                middle = len(data) // 1024  # a sector in the middle (in the module for T.EXE)
                r = self.repair(self.damage(data, middle, 0, 512), b"", "-o+")
                self.assertEqual(r.code, 0, r.text)
                self.assertEqual(self.read("_RECOVER.ZOK"), data)
                if name == "T.ZOK":
                    r = self.zok("l", "_RECOVER.ZOK")
                    self.assertIn("Verifying authenticity information ...  Ok", r.text)


class SectorRepair(RepairCase):
    def test_damaged_sectors_rebuilt(self):
        good = self.make("-rr")
        pos, n, total, _ = protect_header(good)
        bad = self.damage(self.damage(good, 0, 0, 64), total // 2)  # the marker and a data sector
        r = self.repair(bad)
        self.assertEqual(r.code, 0, r.text)
        self.assertIn("Data recovery record found", r.text)
        self.assertIn("Sector 0 (offsets 0...200) damaged - data recovered", r.text)
        self.assertIn("Sector %d (offsets %X...%X) damaged - data recovered" % (total // 2, total // 2 * 512,
                                                                                 total // 2 * 512 + 512), r.text)
        self.assertNotIn("Reconstruct", r.text)
        self.assertEqual(self.read("_RECOVER.ZOK"), good)
        self.assertFalse(os.path.exists(self.path("_RECONST.ZOK")))

    def test_two_sectors_of_one_slot(self):
        good = self.make("-rr")
        pos, n, total, _ = protect_header(good)
        k = total // 2
        # Damage at opposite ends of the two sectors: the prefix and suffix tries reach both.
        r = self.repair(self.damage(self.damage(good, k, 0, 200), k + n, 300, 512))
        self.assertEqual(r.code, 0, r.text)
        self.assertEqual(r.text.count("data recovered"), 2, r.text)
        self.assertEqual(self.read("_RECOVER.ZOK"), good)
        # Damage across both: not rebuilt; No keeps _RECOVER.ZOK and ends.
        bad = self.damage(self.damage(good, k, 0, 512, seed=2), k + n, 0, 512, seed=3)
        r = self.repair(bad, b"N", "-o+")
        self.assertEqual(r.code, 1, r.text)
        self.assertEqual(r.text.count("cannot recover data"), 2, r.text)
        self.assertIn("Reconstruct archive structure ?", r.text)
        self.assertTrue(os.path.exists(self.path("_RECOVER.ZOK")))
        self.assertFalse(os.path.exists(self.path("_RECONST.ZOK")))
        # Yes rebuilds the structure from _RECOVER.ZOK: every entry is found, the ones whose
        # data lay in the lost sectors fail their test, the others pass.
        r = self.repair(bad, b"Y", "-o+")
        self.assertIn("Reconstructing D.ZOK", r.text)
        found = [e["name"] for e in entries(self.read("_RECONST.ZOK"))]
        self.assertEqual(found, [f.upper() for f in FILES])
        code, text = self.check_t("_RECONST.ZOK")
        self.assertEqual(code, 3, text)
        self.assertGreaterEqual(text.count(" Ok"), len(FILES) - 2, text)

    def test_repairing_an_output_file_again_never_overwrites_it(self):
        with_record, without = self.make("-rr"), self.make(name="N.ZOK")
        # Sector repair writes _RECOVER.ZOK; reconstruction (no record) writes _RECONST.ZOK.
        for name, good in (("_RECOVER.ZOK", with_record), ("_RECONST.ZOK", without)):
            with self.subTest(name=name):
                bad = self.damage(good, 3)
                self.write(name, bad)
                r = self.zok("r", "-y", name)
                self.assertEqual(r.code, 1, r.text)
                self.assertIn("Cannot create %s" % name, r.text)
                self.assertEqual(self.read(name), bad)
                os.remove(self.path(name))

    def test_broken_record_header_means_reconstruction(self):
        good = self.make("-rr")
        pos, _, _, _ = protect_header(good)
        bad = bytearray(self.damage(good, 3, 100, 101))
        bad[pos + 14] ^= 1  # total_blocks: the header's check value fails
        r = self.repair(bytes(bad))
        self.assertIn("Data recovery record not found", r.text)
        self.assertIn("Reconstructing D.ZOK", r.text)
        self.assertFalse(os.path.exists(self.path("_RECOVER.ZOK")))


class Reconstruction(RepairCase):
    def entry_blocks(self, data):
        return [b for b in walk(data)[1] if b["type"] == 0x74]

    def expect_entries(self, names, solid=False):
        data = self.read("_RECONST.ZOK")
        self.assertTrue(headers_ok(data))
        self.assertEqual([e["name"] for e in entries(data)], names)
        self.assertEqual(bool(struct.unpack_from("<H", data, 10)[0] & ARC_SOLID), solid)
        code, text = self.check_t("_RECONST.ZOK")
        self.assertEqual(code, 0, text)

    def test_truncated(self):
        good = self.make()
        blocks = self.entry_blocks(good)
        cut = good[:blocks[3]["pos"] + 40 + len(blocks[3]["raw"]) // 2]
        r = self.repair(cut, b"N")
        self.assertIn("Data recovery record not found", r.text)
        self.assertIn("Suspicious entry %s" % FILES[3].upper(), r.text)  # packed size cut: check value fails
        self.assertIn("Done", r.text)
        self.assertEqual(r.code, 0, r.text)
        self.expect_entries([f.upper() for f in FILES[:3]])
        # Accepted, it is written with the data that is there, and fails its test.
        r = self.repair(cut, b"Y", "-o+")
        data = self.read("_RECONST.ZOK")
        self.assertEqual([e["name"] for e in entries(data)], [f.upper() for f in FILES[:4]])
        self.assertEqual(self.check_t("_RECONST.ZOK")[0], 3)

    def test_garbage_inserted_and_overwritten(self):
        good = self.make()
        blocks = self.entry_blocks(good)
        rnd = random.Random(5)
        garbage = bytes(rnd.randrange(256) for _ in range(70000))
        b1, b3 = blocks[1], blocks[3]
        bad = (good[:b1["pos"]] + garbage + good[b1["pos"]:b3["pos"]] +
               bytes(rnd.randrange(256) for _ in range(len(b3["raw"]))) + good[b3["pos"] + len(b3["raw"]):])
        r = self.repair(bad)
        self.assertEqual(r.code, 0, r.text)
        self.expect_entries([f.upper() for i, f in enumerate(FILES) if i != 3])

    def test_destroyed_main_header(self):
        good = self.make("-s")
        bad = good[:7] + bytes(13) + good[20:]
        # Each recognition shows "Archive header broken" in a timed box, which a key ends.
        r = self.repair(bad, b"  Y")
        self.assertIn("Archive header broken. Mark archive as solid ?", r.text)
        self.expect_entries([f.upper() for f in FILES], solid=True)

    def test_destroyed_first_sector(self):
        good = self.make()
        bad = bytes(512) + good[512:]
        r = self.repair(bad, b"N")
        self.assertIn("Mark archive as solid ?", r.text)
        # The first entry's header lay in that sector: every other entry comes back.
        self.expect_entries([f.upper() for f in FILES[1:]])

    def test_file_comments_come_along(self):
        text = b"kept with its entry"
        comment = struct.pack("<BHHHBBH", 0x75, 0, 13 + len(text), len(text), 15, 0x30, zlib.crc32(text) & 0xFFFF)
        comment = struct.pack("<H", zlib.crc32(comment) & 0xFFFF) + comment + text
        data, name = b"commented data\n" * 20, b"C.TXT"
        head = struct.pack("<BHHIIBIIBBHI", 0x74, 0x8008, 32 + len(name) + len(comment), len(data), len(data), 0,
                           zlib.crc32(data), 0x52000000, 20, 0x30, len(name), 0x20) + name
        entry = struct.pack("<H", zlib.crc32(head) & 0xFFFF) + head + comment + data
        good = archive_bytes(stored_entry("A.TXT", b"a" * 300), entry, stored_entry("B.TXT", b"b" * 30))
        r = self.repair(b"\xff" * 700 + good[20:])  # the archive's start lost
        self.assertEqual(r.code, 0, r.text)
        self.expect_entries(["A.TXT", "C.TXT", "B.TXT"])
        self.assertEqual(entries(self.read("_RECONST.ZOK"))[1]["raw"], entry)
        self.assertIn("kept with its entry", self.zok("v", "_RECONST.ZOK").text)

    def test_suspicious_entries_and_all(self):
        def broken(name, data):
            e = bytearray(stored_entry(name, data))
            e[0] ^= 0xFF
            return bytes(e)
        self.write("S.ZOK", archive_bytes(broken("A.TXT", b"a" * 100), stored_entry("B.TXT", b"b" * 100),
                                          broken("C.TXT", b"c" * 100), broken("D.TXT", b"d" * 100)))
        r = self.zok("r", "S", stdin=b"A")
        self.assertEqual(r.text.count("Suspicious entry"), 1, r.text)
        self.expect_entries(["A.TXT", "B.TXT", "C.TXT", "D.TXT"])
        r = self.zok("r", "-o+", "S", stdin=b"NNN")
        self.assertEqual(r.text.count("Suspicious entry"), 3, r.text)
        self.expect_entries(["B.TXT"])

    def test_suspicious_entry_box_on_the_screen(self):
        bad = bytearray(stored_entry("A.TXT", b"a" * 100))
        bad[0] ^= 0xFF
        self.write("S.ZOK", archive_bytes(bytes(bad), stored_entry("B.TXT", b"b" * 50)))
        with Terminal(self, "r", "S", rows=25) as term:
            term.wait_for("Suspicious entry A.TXT")
            screen = term.screen()
            self.assertIn("WARNING", screen)
            self.assertIn("Size 100  Packed 100", screen)
            self.assertIn("Add it to archive ?", screen)
            self.assertIn("[ Yes  ]  [  No  ]  [ All  ]", screen)
            term.send("n")
            self.assertEqual(term.exit_code(), 0)
        self.expect_entries(["B.TXT"])

    def test_nothing_to_rebuild(self):
        self.write("O.ZOK", old_archive([("A.TXT", b"a" * 50)]))
        r = self.zok("r", "O")
        self.assertEqual(r.code, 1, r.text)
        self.assertIn("Cannot repair archive with old format", r.text)
        self.assertFalse(os.path.exists(self.path("_RECONST.ZOK")))
        self.write("G.ZOK", bytes(random.Random(9).randrange(256) for _ in range(5000)))
        r = self.zok("r", "G")
        self.assertEqual(r.code, 1, r.text)
        self.assertIn("No files", r.text)
        self.assertFalse(os.path.exists(self.path("_RECONST.ZOK")))
        self.assertFalse(os.path.exists(self.path("_RECOVER.ZOK")))


if __name__ == "__main__":
    unittest.main()

"""test_solid - changing solid archives: appending, replacing and deleting keep the one
compression stream consistent, checked by extracting everything back byte for byte;
entries that cannot be repacked stop the update before the archive is touched."""
import os
import shutil
import struct
import unittest
import zlib

from test_add import (ARC_SOLID, FILE_SOLID, AddTestCase, archive_bytes, entries, raw_block, stored_entry, text_data,
                      walk)


class SolidUpdates(AddTestCase):
    def setUp(self):
        super().setUp()
        self.files = {"F%d.TXT" % i: text_data(i, 1500 + 400 * i) for i in range(4)}
        for name, data in self.files.items():
            self.put(name, data)

    def make(self, names):
        r = self.zok("a", "-s", "T", *names)
        self.assertEqual(r.code, 0, r.text)

    def check(self, expected):
        got = self.extract_all()
        self.assertEqual(got, expected)
        flags = [e["flags"] & FILE_SOLID for e in entries(self.archive())]
        self.assertEqual(flags[0], 0)
        self.assertTrue(all(flags[1:]), flags)
        self.assertTrue(walk(self.archive())[0] & ARC_SOLID)
        self.assertEqual(self.temp_files(), [])

    def test_append_analyses_old_entries_once(self):
        self.make(["F0.TXT", "F1.TXT"])
        before = entries(self.archive())
        r = self.zok("a", "T", "F2.TXT", "F3.TXT")
        self.assertEqual(r.code, 0, r.text)
        self.assertEqual(r.text.count("Analyzing archived files:"), 1)
        self.assertNotIn("Repacking", r.text)
        after = entries(self.archive())
        self.assertEqual([e["raw"] for e in after[:2]], [e["raw"] for e in before])  # copied byte for byte
        self.check(self.files)

    def test_append_with_store_level_packs(self):
        self.make(["F0.TXT"])
        self.assertEqual(self.zok("a", "-m0", "T", "F1.TXT").code, 0)
        self.assertEqual(entries(self.archive())[1]["method"], "1")
        self.check({k: self.files[k] for k in ("F0.TXT", "F1.TXT")})

    def test_replace_each_position(self):
        for index in range(3):
            with self.subTest(replaced=index):
                if os.path.exists(self.path("T.ZOK")):
                    os.remove(self.path("T.ZOK"))
                for name, data in self.files.items():
                    self.put(name, data)
                self.make(["F0.TXT", "F1.TXT", "F2.TXT"])
                name = "F%d.TXT" % index
                changed = text_data(100 + index, 700)
                self.put(name, changed)
                r = self.zok("a", "T", name)
                self.assertEqual(r.code, 0, r.text)
                # A replacement anywhere repacks every kept entry, those in front of it too;
                # only the old data behind the replaced entry has to pass the decoder first.
                self.assertIn("Repacking archived files:", r.text)
                self.assertEqual("Analyzing archived files:" in r.text, index < 2)
                expected = {k: self.files[k] for k in ("F0.TXT", "F1.TXT", "F2.TXT")}
                expected[name] = changed
                self.assertEqual([e["name"] for e in entries(self.archive())], ["F0.TXT", "F1.TXT", "F2.TXT"])
                self.check(expected)
                shutil.rmtree(self.path("out"))

    def test_delete_each_position_and_all(self):
        for index in range(4):
            with self.subTest(deleted=index):
                if os.path.exists(self.path("T.ZOK")):
                    os.remove(self.path("T.ZOK"))
                self.make(list(self.files))
                name = "F%d.TXT" % index
                r = self.zok("d", "T", name)
                self.assertEqual(r.code, 0, r.text)
                self.check({k: v for k, v in self.files.items() if k != name})
                shutil.rmtree(self.path("out"))
        r = self.zok("d", "T", "*.*")
        self.assertEqual(r.code, 0, r.text)
        self.assertIn("Erasing empty archive", r.text)
        self.assertFalse(os.path.exists(self.path("T.ZOK")))

    def test_stored_entry_in_the_stream(self):
        # A stored entry between packed ones goes over unchanged and is passed over by the
        # analysis: the packed entries around it still extract.
        self.make(["F0.TXT", "F1.TXT", "F2.TXT"])
        data = self.archive()
        second = entries(data)[1]
        stored = stored_entry("S.BIN", b"stored bytes", flags=FILE_SOLID)
        self.write("T.ZOK", data[:second["pos"]] + stored + data[second["pos"]:])
        expected = {k: self.files[k] for k in ("F0.TXT", "F1.TXT", "F2.TXT")}
        expected["S.BIN"] = b"stored bytes"
        for args, gone in ((["a", "T", "F3.TXT"], None), (["d", "T", "F0.TXT"], "F0.TXT")):
            with self.subTest(args=args):
                r = self.zok(*args)
                self.assertEqual(r.code, 0, r.text)
                if gone:
                    del expected[gone]
                else:
                    expected["F3.TXT"] = self.files["F3.TXT"]
                kept = [e for e in entries(self.archive()) if e["name"] == "S.BIN"]
                self.assertEqual(kept[0]["raw"], stored)
                self.assertEqual(self.extract_all(), expected)
                shutil.rmtree(self.path("out"))

    def test_append_behind_stored_entries_only(self):
        # No old entry holds packed data, so there is no dictionary to continue: the new
        # files start a fresh stream and extract back.
        stored = stored_entry("S.BIN", b"stored bytes")
        self.write("T.ZOK", archive_bytes(stored, main_flags=ARC_SOLID))
        r = self.zok("a", "T", "F1.TXT", "F2.TXT")
        self.assertEqual(r.code, 0, r.text)
        got = entries(self.archive())
        self.assertEqual([(e["name"], e["flags"] & FILE_SOLID) for e in got],
                         [("S.BIN", 0), ("F1.TXT", 0), ("F2.TXT", FILE_SOLID)])
        self.assertEqual(got[0]["raw"], stored)
        self.assertEqual(self.extract_all(), {"S.BIN": b"stored bytes", "F1.TXT": self.files["F1.TXT"],
                                              "F2.TXT": self.files["F2.TXT"]})

    def test_sub_block_between_repacked_entries(self):
        self.make(["F0.TXT", "F1.TXT", "F2.TXT"])
        data = self.archive()
        second = entries(data)[1]
        cut = second["pos"] + len(second["raw"])
        sub = raw_block(0x77, 0, b"behind F1")
        self.write("T.ZOK", data[:cut] + sub + data[cut:])
        r = self.zok("d", "T", "F0.TXT")
        self.assertEqual(r.code, 0, r.text)
        blocks = walk(self.archive())[1]
        self.assertEqual([b.get("name", b["type"]) for b in blocks], ["F1.TXT", 0x77, "F2.TXT"])
        self.assertEqual(blocks[1]["raw"], sub)
        self.check({k: self.files[k] for k in ("F1.TXT", "F2.TXT")})

    def test_repacked_entry_keeps_its_file_comment(self):
        self.make(["F0.TXT", "F1.TXT", "F2.TXT"])
        data = self.archive()
        e = entries(data)[1]
        text = b"a file comment"
        comment = struct.pack("<BHHHBBH", 0x75, 0, 13 + len(text), len(text), 15, ord("0"),
                              zlib.crc32(text) & 0xFFFF)
        comment = struct.pack("<H", zlib.crc32(comment) & 0xFFFF) + comment + text
        name_end = e["pos"] + 32 + len(e["name"])
        head = bytearray(data[e["pos"]:name_end])
        struct.pack_into("<H", head, 3, struct.unpack_from("<H", head, 3)[0] | 0x08)  # FILE_COMMENT
        struct.pack_into("<H", head, 5, len(head) + len(comment))
        struct.pack_into("<H", head, 0, zlib.crc32(bytes(head[2:])) & 0xFFFF)
        self.write("T.ZOK", data[:e["pos"]] + bytes(head) + comment + data[name_end:])
        r = self.zok("d", "T", "F0.TXT")
        self.assertEqual(r.code, 0, r.text)
        kept = entries(self.archive())[0]
        self.assertEqual(kept["name"], "F1.TXT")
        self.assertTrue(kept["flags"] & 0x08)
        self.assertEqual(kept["raw"][32 + 6:32 + 6 + len(comment)], comment)
        self.check({k: self.files[k] for k in ("F1.TXT", "F2.TXT")})

    def test_damaged_entry_stops_the_update(self):
        self.make(["F0.TXT", "F1.TXT"])
        data = bytearray(self.archive())
        first = entries(bytes(data))[0]
        data[first["pos"] + first["raw"].index(first["data"]) + len(first["data"]) // 2] ^= 0x55
        self.write("T.ZOK", bytes(data))
        r = self.zok("a", "T", "F2.TXT")
        self.assertEqual(r.code, 3, r.text)
        self.assertIn("T.ZOK:F0.TXT  CRC failed", r.text)
        self.assertEqual(self.archive(), bytes(data))
        self.assertEqual(self.temp_files(), [])

    def test_entries_that_cannot_be_repacked(self):
        cases = [(0x20, "dictionary size more than 64Kb", 2),  # 128 KB dictionary
                 (0x04, "encrypted", 7)]
        for flags, message, code in cases:
            with self.subTest(message=message):
                garbage = stored_entry("OLD.TXT", b"x" * 40, flags=flags)
                garbage = bytearray(garbage)
                garbage[25] = ord("3")  # packed method: the entry must be decoded to be repacked
                garbage[0:2] = struct.pack("<H", zlib.crc32(bytes(garbage[2:39])) & 0xFFFF)
                old = archive_bytes(bytes(garbage), stored_entry("KEEP.TXT", b"kept"), main_flags=ARC_SOLID)
                self.write("T.ZOK", old)
                self.put("KEEP.TXT", b"replacement")
                r = self.zok("a", "T", "KEEP.TXT")
                self.assertEqual(r.code, code, r.text)
                self.assertIn(message, r.text)
                self.assertEqual(self.archive(), old)
                self.assertEqual(self.temp_files(), [])

    def test_password_refused(self):
        self.make(["F0.TXT"])
        before = self.archive()
        r = self.zok("a", "-psecret", "T", "F1.TXT")
        self.assertEqual(r.code, 7, r.text)
        self.assertIn("Cannot update solid archives with password", r.text)
        self.assertEqual(self.archive(), before)


if __name__ == "__main__":
    unittest.main()

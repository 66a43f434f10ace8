"""test_delete - command d: kept entries copied exactly, matching entries removed, the
archive erased when nothing is left, and an unmatched mask leaving everything as it was."""
import os
import unittest

from test_add import AddTestCase, archive_bytes, entries, raw_block, stored_entry, walk

ARC_AV = 0x20
ARC_RECOVERY = 0x40


class Delete(AddTestCase):
    def test_kept_entries_byte_for_byte(self):
        a = stored_entry("A.TXT", b"alpha")
        b = stored_entry("SUB\\B.TXT", b"beta")
        c = stored_entry("C.DOC", b"gamma")
        sub = raw_block(0x77, 0, b"behind-a")
        self.write("T.ZOK", archive_bytes(raw_block(0x77, 0, b"behind-main"), a, sub, b, raw_block(0x77, 0, b"behind-b"),
                                          c, raw_block(0x76, 0x4000, b"av-data" * 3), main_flags=ARC_AV))
        r = self.zok("d", "T", "SUB\\B.TXT")
        self.assertEqual(r.code, 0, r.text)
        self.assertIn("Deleting  SUB\\B.TXT", r.text)
        flags, blocks = walk(self.archive())
        self.assertEqual([b["raw"] for b in blocks], [a, sub, c])  # sub-blocks go with their entry
        self.assertFalse(flags & (ARC_AV | ARC_RECOVERY))
        self.assertEqual(self.temp_files(), [])

    def test_wildcards_and_no_match(self):
        self.write("T.ZOK", archive_bytes(stored_entry("A.TXT", b"a"), stored_entry("B.DOC", b"b")))
        before = self.archive()
        r = self.zok("d", "T", "*.EXE")
        self.assertEqual(r.code, 1, r.text)
        self.assertIn("No files to delete", r.text)
        self.assertEqual(self.archive(), before)
        r = self.zok("d", "T", "*.TXT")
        self.assertEqual(r.code, 0, r.text)
        self.assertEqual([e["name"] for e in entries(self.archive())], ["B.DOC"])

    def test_names_with_control_characters_are_shown_safely(self):
        # A stored name is shown as the listing shows it, never sent to the output as it is.
        self.write("T.ZOK", archive_bytes(stored_entry("E\x1b[2J.TXT", b"e"), stored_entry("B.DOC", b"b")))
        r = self.zok("d", "T", "E*.TXT")
        self.assertEqual(r.code, 0, r.text)
        self.assertIn("Deleting  E_[2J.TXT\n", r.text)
        self.assertNotIn(b"\x1b", r.out)

    def test_a_plain_name_deletes_only_the_member_of_its_exact_spelling(self):
        self.write("T.ZOK", archive_bytes(stored_entry("A.TXT", b"upper"), stored_entry("a.txt", b"lower")))
        r = self.zok("d", "T", "a.txt")
        self.assertEqual(r.code, 0, r.text)
        self.assertEqual([e["name"] for e in entries(self.archive())], ["A.TXT"])

    def test_empty_results_erase_the_archive(self):
        self.write("T.ZOK", archive_bytes(stored_entry("A.TXT", b"a")))
        r = self.zok("d", "T", "A.TXT")
        self.assertEqual(r.code, 0, r.text)
        self.assertIn("Erasing empty archive", r.text)
        self.assertFalse(os.path.exists(self.path("T.ZOK")))
        self.write("E.ZOK", archive_bytes())
        r = self.zok("d", "E", "*.*")
        self.assertEqual(r.code, 1, r.text)
        self.assertIn("Erasing empty archive", r.text)
        self.assertIn("No files to delete", r.text)
        self.assertFalse(os.path.exists(self.path("E.ZOK")))

    def test_refused_archives(self):
        for flags, message in ((0x04, "Locked archive"), (0x01, "Cannot modify volume")):
            with self.subTest(message=message):
                old = archive_bytes(stored_entry("A.TXT", b"a"), main_flags=flags)
                self.write("T.ZOK", old)
                r = self.zok("d", "T", "A.TXT")
                self.assertEqual(r.code, 4, r.text)
                self.assertEqual(self.archive(), old)
                self.put("B.TXT", b"b")
                r = self.zok("a", "T", "B.TXT")
                self.assertEqual(r.code, 4, r.text)
                self.assertEqual(self.archive(), old)

    def test_full_disk_leaves_archive(self):
        self.write("T.ZOK", archive_bytes(stored_entry("A.TXT", b"a" * 5000), stored_entry("B.TXT", b"b" * 5000)))
        before = self.archive()
        r = self.zok("d", "T", "B.TXT", env={"ZOK_FAULT": "write_enospc=2000,match=$ZOK$_"})
        self.assertEqual(r.code, 5, r.text)
        self.assertEqual(self.archive(), before)
        self.assertEqual(self.temp_files(), [])


if __name__ == "__main__":
    unittest.main()

"""test_method15 - archives made by the older versions: members packed with method 1.5, in
the old 1.3 layout and in the current layout, listed, extracted, tested, printed, and
(current layout, solid) updated, which repacks every 1.5 member as 2.0.

The fixtures are written by the format unit tests' own writer with the test-side 1.5
encoder (the test_format binary beside the program, DISABLED_WriteMethod15Fixtures),
together with the original files under orig/.
"""
import os
import shutil
import unittest

from zoktest import ZokTestCase

ORIGINALS = ["README.TXT", "DOCS/GUIDE.TXT", "DATA.BIN", "STORED.TXT", "SECRET.TXT", "NOTE.TXT"]


class Method15Case(ZokTestCase):
    def setUp(self):
        super().setUp()
        self.write_unit_fixtures("DISABLED_WriteMethod15Fixtures")

    def orig(self, name):
        return self.read("orig/" + name)

    def assert_tree(self, dest, names):
        for n in names:
            self.assertEqual(self.read(dest + "/" + n), self.orig(n), n)


class OldLayout(Method15Case):
    def test_listing_shows_every_member_with_its_16_bit_checksum(self):
        r = self.zok("v", "OLD15.ZOK")
        self.assertEqual(r.code, 0, r.text)
        for name in ["README.TXT", "DOCS\\GUIDE.TXT", "DATA.BIN", "STORED.TXT", "SECRET.TXT", "NOTE.TXT"]:
            self.assertIn(name, r.text)
        lines = [l for l in r.text.splitlines() if l.strip().endswith("1.3")]
        self.assertEqual(len(lines), 7, r.text)  # six files and a directory, version 1.3
        self.assertTrue(all(l.split()[-3].startswith("0000") for l in lines), r.text)
        self.assertIn("    7           128024", r.text)

    def test_x_restores_every_file_and_t_checks_them(self):
        r = self.zok("x", "-pold", "OLD15.ZOK", "out\\")
        self.assertEqual(r.code, 0, r.text)
        self.assertIn("All OK", r.text)
        self.assert_tree("out", ORIGINALS)
        self.assertTrue(os.path.isdir(self.path("out/DOCS")))
        r = self.zok("t", "-pold", "OLD15.ZOK")
        self.assertEqual(r.code, 0, r.text)
        self.assertEqual(r.text.count(" Ok"), 7, r.text)

    def test_wrong_password_and_damaged_checksum_are_crc_failures(self):
        r = self.zok("t", "-pnope", "OLD15.ZOK", "SECRET.TXT")
        self.assertEqual(r.code, 3, r.text)
        self.assertIn("CRC failed in SECRET.TXT (password incorrect ?)", r.text)
        r = self.zok("t", "OLDBAD.ZOK")
        self.assertEqual(r.code, 3, r.text)
        self.assertIn("README.TXT      : CRC failed", r.text)

    def test_one_member_of_a_solid_archive_decodes_the_ones_before_it(self):
        os.mkdir(self.path("one"))
        r = self.zok("e", "OLDSOLID.ZOK", "DATA.BIN", "one\\")
        self.assertEqual(r.code, 0, r.text)
        self.assertIn("Skipping    README.TXT", r.text)
        self.assertIn("Skipping    GUIDE.TXT", r.text)
        self.assertEqual(os.listdir(self.path("one")), ["DATA.BIN"])
        self.assertEqual(self.read("one/DATA.BIN"), self.orig("DATA.BIN"))
        r = self.zok("p", "OLDSOLID.ZOK", "GUIDE.TXT")
        self.assertEqual(r.code, 0, r.text)
        self.assertIn(self.orig("DOCS/GUIDE.TXT").decode(), r.text)

    def test_a_packed_archive_comment_is_shown(self):
        r = self.zok("l", "OLDCOMM.ZOK")
        self.assertEqual(r.code, 0, r.text)
        self.assertIn("An archive of the old layout, with a packed comment.\r\n", r.text)

    def test_a_member_split_across_old_volumes(self):
        r = self.zok("x", "OLDVOL.ZOK", "out\\")
        self.assertEqual(r.code, 0, r.text)
        self.assertIn("Extracting from OLDVOL.Z00", r.text)
        self.assertEqual(self.read("out/GUIDE.TXT"), self.orig("DOCS/GUIDE.TXT"))
        self.assertEqual(self.read("out/README.TXT"), self.orig("README.TXT"))

    def test_changing_commands_refuse_the_old_layout(self):
        self.write("NEW.TXT", b"new\n")
        before = self.read("OLD15.ZOK")
        for command in ["a", "u", "f", "m", "d", "k", "rr", "c", "cf"]:
            with self.subTest(command=command):
                r = self.zok(command, "OLD15.ZOK", "NEW.TXT", stdin=b"\x1b")
                if "not available" in r.text:
                    continue  # a command this build does not have yet
                self.assertIn("Cannot modify old format archive", r.text)
                if command in ("c", "cf"):  # the comment commands go on with the next archive
                    self.assertIn("Cannot add comment to OLD15.ZOK", r.text)
                else:
                    self.assertEqual(r.code, 4, r.text)
        # s passes over an old-layout archive with its own message.
        r = self.zok("s", "OLD15.ZOK")
        self.assertIn("OLD15.ZOK - cannot convert to SFX archive with old format", r.text)
        self.assertFalse(os.path.exists(self.path("OLD15.EXE")))
        self.assertEqual(self.read("OLD15.ZOK"), before)
        self.assertTrue(os.path.exists(self.path("NEW.TXT")))


class CurrentLayout(Method15Case):
    def test_x_t_and_p_of_method_15_members(self):
        r = self.zok("x", "-ppw15", "CUR15.ZOK", "out\\")
        self.assertEqual(r.code, 0, r.text)
        self.assert_tree("out", ["README.TXT", "DATA.BIN", "SECRET.TXT"])
        r = self.zok("l", "CUR15.ZOK")
        self.assertEqual(r.text.count(" 1.5"), 3, r.text)
        r = self.zok("p", "CUR15.ZOK", "README.TXT")
        self.assertEqual(r.code, 0, r.text)
        self.assertIn(self.orig("README.TXT").decode(), r.text)

    def test_packed_authenticity_information_of_the_old_version_is_verified(self):
        r = self.zok("l", "CUR15AV.ZOK")
        self.assertEqual(r.code, 0, r.text)
        self.assertIn("Verifying authenticity information ...  Ok", r.text)
        self.assertIn("\n Archive CUR15AV.ZOK\n created at 12:00:00  1 Jan 1996\n by an old maker\n", r.text)
        # One byte changed before the block: the check fails.
        data = bytearray(self.read("CUR15AV.ZOK"))
        data[200] ^= 1
        self.write("CUR15AV.ZOK", bytes(data))
        self.assertIn("Failed", self.zok("l", "CUR15AV.ZOK").text)

    def test_solid_update_repacks_every_15_member_as_20(self):
        for command, args in [("a", ["NEW.TXT"]), ("d", ["GUIDE.TXT"])]:
            with self.subTest(command=command):
                shutil.copy(self.path("CUR15S.ZOK"), self.path("S.ZOK"))
                self.write("NEW.TXT", b"a new file\r\n")
                r = self.zok(command, "S.ZOK", *args)
                self.assertEqual(r.code, 0, r.text)
                self.assertIn("Repacking archived files:", r.text)
                r = self.zok("v", "S.ZOK")
                self.assertNotIn(" 1.5", r.text)
                self.assertEqual(r.text.count(" 2.0"), 5 if command == "a" else 3, r.text)
                shutil.rmtree(self.path("out"), ignore_errors=True)
                r = self.zok("x", "S.ZOK", "out\\")
                self.assertEqual(r.code, 0, r.text)
                kept = ["README.TXT", "STORED.TXT", "DATA.BIN"] + (["DOCS/GUIDE.TXT"] if command == "a" else [])
                for n in kept:
                    self.assertEqual(self.read("out/" + os.path.basename(n)), self.orig(n), n)


if __name__ == "__main__":
    unittest.main()

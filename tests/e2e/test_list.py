"""test_list - l and v listings of fixture archives, byte for byte against golden files.

The fixture archives are written by the format unit tests' own archive writer (the
test_format binary beside the program, DISABLED_WriteFixtures); the golden files in
golden/list/ are shared with those unit tests. In stdout mode the program prints its
banner before the listing and a closing newline after it, so each listing must appear
byte for byte in the output with nothing but that line end behind it.
"""
import os
import shutil
import unittest

from zoktest import ZokTestCase

GOLDEN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "golden", "list")

# (golden file, command line after "zok") - the same cases as the unit test's table.
CASES = [
    ("plain_l.txt", ["l", "PLAIN.ZOK"]),
    ("plain_v.txt", ["v", "PLAIN.ZOK"]),
    ("readme_l.txt", ["l", "PLAIN.ZOK", "README"]),
    ("readme_v.txt", ["v", "PLAIN.ZOK", "README"]),
    ("nomatch_l.txt", ["l", "PLAIN.ZOK", "*.XYZ"]),
    ("solid_l.txt", ["l", "SOLID.ZOK"]),
    ("blocks_v.txt", ["v", "BLOCKS.ZOK"]),
    ("broken_l.txt", ["l", "BROKEN.ZOK"]),
    ("short_l.txt", ["l", "SHORT.ZOK"]),
    ("trunc_l.txt", ["l", "TRUNC.ZOK"]),
    ("ctrl_v.txt", ["v", "CTRL.ZOK"]),
    ("ctrl_l.txt", ["l", "CTRL.ZOK"]),
    ("sfx40k_l.txt", ["l", "SFX40K.EXE"]),
    ("sfx200k_l.txt", ["l", "SFX200K.EXE"]),
    ("old_v.txt", ["v", "OLD.ZOK"]),
    ("oldsfx_l.txt", ["l", "OLDSFX.EXE"]),
    ("oldnotag_l.txt", ["l", "OLDNOTAG.EXE"]),
    ("empty_l.txt", ["l", "EMPTY.ZOK"]),
    ("huge_l.txt", ["l", "HUGE.ZOK"]),
    ("text_l.txt", ["l", "TEXT.ZOK"]),
    ("volset_l.txt", ["l", "VOLSET.ZOK"]),
    ("volset_v_volumes.txt", ["v", "-v", "VOLSET.ZOK"]),
    ("lost_l_volumes.txt", ["l", "-v", "LOST.ZOK"]),
    ("multi_l.txt", ["l", "MULTI\\A*.ZOK"]),
    ("multi_note_l.txt", ["l", "MULTI\\*.ZOK"]),
]

EXIT_CODES = [(["l", "PLAIN.ZOK"], 0), (["l", "BROKEN.ZOK"], 3), (["l", "TRUNC.ZOK"], 1),
              (["l", "-v", "LOST.ZOK"], 1), (["v", "-v", "VOLSET.ZOK"], 0),
              # The one archive named is no archive (not found behind its module): not a success.
              (["l", "SFX200K.EXE"], 1), (["v", "OLDNOTAG.EXE"], 1)]


class ListTest(ZokTestCase):
    def setUp(self):
        super().setUp()
        self.write_unit_fixtures("DISABLED_WriteFixtures")
        self.env["LC_ALL"] = "C"  # month-day-year dates, as in the golden files

    def test_listings_match_golden_files(self):
        for golden, args in CASES:
            with self.subTest(golden=golden):
                with open(os.path.join(GOLDEN, golden), "rb") as f:
                    expected = f.read()
                result = self.zok(*args)
                at = result.out.rfind(expected)
                self.assertTrue(at >= 0 and result.out[at + len(expected):].strip(b"\r\n") == b"",
                                "%s:\n--- got ---\n%s\n--- expected ---\n%s"
                                % (golden, result.text, expected.decode("latin-1")))

    def test_exit_codes(self):
        for args, code in EXIT_CODES:
            with self.subTest(args=args):
                self.assertEqual(self.zok(*args).code, code)

    def test_missing_volume_on_removable_medium_asks_for_the_disk(self):
        # The name goes into the question as text: a '%' in it is shown, never taken as markup.
        shutil.copy(self.path("LOST.ZOK"), self.path("Q%$X.ZOK"))
        for name, removable, code, text in [
                ("LOST.ZOK", "0", 1, b"Cannot find volume LOST.Z00"),
                ("LOST.ZOK", "1", 255, b"Insert disk with LOST.Z00"),
                ("Q%$X.ZOK", "1", 255, b"Insert disk with Q%$X.Z00")]:
            with self.subTest(name=name, removable=removable):
                # No answer comes (input ended): the question counts as cancelled.
                r = self.zok("l", "-v", name, env={"ZOK_REMOVABLE": removable}, timeout=30)
                self.assertEqual(r.code, code, r.text)
                self.assertIn(text, r.out)


if __name__ == "__main__":
    unittest.main()

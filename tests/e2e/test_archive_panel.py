"""test_archive_panel - the shell's archive panel in a real terminal: entering and browsing an
archive, leaving it, the information pane, the operation keys (test, extract, extract to a
destination, delete) with results equal to the same commands typed on the command line,
volume sets, encrypted members, broken headers and the archive comment."""
import filecmp
import os
import shutil
import time
import unittest

from panel_screen import PanelScreenTestCase
from tmuxterm import TMUX
from zoktest import ZOK_BIN, setup_record, wait_until

LONG_NAME = "A Long Mixed-Case Name.Text"


def tree(root):
    """{relative path: bytes or None for a directory} of everything under root."""
    out = {}
    for base, dirs, files in os.walk(root):
        for d in dirs:
            out[os.path.relpath(os.path.join(base, d), root)] = None
        for f in files:
            full = os.path.join(base, f)
            with open(full, "rb") as fh:
                out[os.path.relpath(full, root)] = fh.read()
    return out


@unittest.skipIf(TMUX is None, "tmux is not installed")
class ArchivePanelTestCase(PanelScreenTestCase):
    def setUp(self):
        super().setUp()
        src = self.path("src")
        self.write("src/A/B/C.TXT", b"deep file\n")
        self.write("src/" + LONG_NAME, b"long name\n" * 50)
        self.write("src/readme.txt", b"read me\n")
        self.assertEqual(0, self.zok("a", "-r", "../t.zok", "*.*", cwd=src).code)
        shutil.rmtree(src)

    def open_archive(self, term, name="t.zok"):
        term.type(name)  # the quick search finds it; Enter opens it
        term.wait_for(r"Looking for name")
        term.keys("Enter")
        term.wait_for(r"2Test")

    def method_field(self, term):
        return term.screen()[term.rows - 3][67:79]

    def wait_entries(self, term, names):
        if not wait_until(lambda: self.entry_names(term) == names):
            self.fail("panel never showed %r:\n%s" % (names, term.text()))

    def wait_back_in_archive(self, term):
        """Waits until the command's work screen has given way to the archive panel."""
        term.wait_for(r"(?s)^(?!.*Statistics).*2Test")

    def wait_file(self, name, size=None):
        def there():
            return os.path.exists(self.path(name)) and (size is None or os.path.getsize(self.path(name)) == size)
        if not wait_until(there):
            self.fail("%s never appeared" % name)


class BrowsingTest(ArchivePanelTestCase):
    def test_browse_down_and_back_and_leave_with_esc(self):
        term = self.shell()
        self.open_archive(term)
        screen = term.screen()
        self.assertIn("═ Archive t.zok ═", screen[0])
        self.assertTrue(screen[1].startswith("║     Name         Size       Packed      Date   Time  "))
        self.assertRegex(screen[2], r"^╟─{14}┬─{10}┬─{12}┬─{8}┬─{5}┬─+╢$")
        self.assertRegex(screen[21], r"^╟─{14}┴─{10}┴─{12}┴─{8}┴─{5}┴─{11}┬─{12}╢$")
        self.assertTrue(screen[23].startswith("╚") and screen[23][66] == "╧")
        self.assertEqual(self.entry_names(term), ["<RETURN>", "A", "A Long Mixe~", "readme   txt"])
        self.assertEqual(screen[24], "1Help   2Test   3View   4Extr   5Commen 6ExCurD 7SFX    8Delete 9Option 10Quit")
        self.assertEqual(self.method_field(term), "------------")
        term.keys("Down", "Down")  # the long name: shown whole on the status line
        self.wait_status(term, LONG_NAME)
        self.assertRegex(self.method_field(term), r"^m\d +\d+ +\d+%$")
        self.assertRegex(term.screen()[5], r"│ +500│  +\d+│\d\d-\d\d-\d\d│\d\d:\d\d│")
        term.keys("Up", "Enter")  # into A
        term.wait_for(r"Archive t\.zok :\\A ")
        self.assertEqual(self.entry_names(term), ["..", "B"])
        self.assertIn("►UP───DIR◄", term.screen()[3])
        term.keys("Down", "Enter")
        term.wait_for(r":\\A\\B ")
        self.assertEqual(self.entry_names(term), ["..", "c        txt"])
        term.keys("Down")
        self.wait_status(term, "C.TXT")
        term.keys("Enter")  # a file: nothing happens
        term.keys("Up", "Enter")  # back to A, the cursor on B again
        term.wait_for(r":\\A ═")
        self.wait_status(term, "B")
        term.keys("C-PPage")  # Ctrl-PgUp: one level up
        term.wait_for(r"═ Archive t\.zok ═")
        self.wait_status(term, "A")
        term.keys("Enter", "Down", "Enter")  # A\B again, then Esc leaves the archive at once
        term.wait_for(r":\\A\\B ")
        term.keys("Escape")
        term.wait_for(r"5Volume")
        self.wait_status(term, "t.zok")
        self.quit(term)

    def test_drive_menu_leaves_the_archive(self):
        term = self.shell("t.zok")
        term.wait_for(r"2Test")
        term.keys("M-d")
        time.sleep(0.3)
        term.keys("Escape")  # no drive chosen: still in the archive
        time.sleep(0.3)
        self.assertIn("═ Archive t.zok ═", term.text())
        term.keys("M-d")
        time.sleep(0.3)
        term.keys("Enter")
        term.wait_for(r"5Volume")
        self.assertIn("C:\\", term.screen()[0])
        self.quit(term)

    def test_information_pane(self):
        term = self.shell()
        self.open_archive(term)
        pane = [line[56:79] for line in term.screen()[4:20]]
        self.assertEqual(pane[:16], [
            "Archive          t.zok ",
            "Archive type    Normal ",
            "Main comment    Absent ",
            "File comments   Absent ",
            "Passwords       Absent ",
            "Recovery data   Absent ",
            "Lock            Absent ",
            "Auth. verif.    Absent ",
            "Dictionary       64 Kb ",
            "Files                3 ",
            "Total length       518 ",
            pane[11],
            pane[12],
            "Version to extr.  2.00 ",
            pane[14],
            "                       ",
        ])
        self.assertRegex(pane[11], r"^Packed length +\d+ $")
        self.assertRegex(pane[12], r"^Ratio +\d+% $")
        self.assertRegex(pane[14], r"^Host OS +(DOS|Unix) $")
        self.quit(term)

    def test_started_inside_the_archive_esc_quits(self):
        for args in (["en", "t.zok"], ["t.zok"]):
            with self.subTest(args=args):
                term = self.shell(*args)
                term.wait_for(r"═ Archive t\.zok ═")
                self.quit(term, "Escape")

    def test_bad_archive_given_to_en_ends_with_code_2(self):
        self.write("notarc.zok", b"this is no archive" * 10)
        term = self.terminal(env={"ZOK_PROGRAM_DIR": self.progdir})
        term.start([ZOK_BIN, "en", "notarc.zok"])
        term.wait_for(r"Bad archive notarc\.zok")
        term.keys("Enter")
        self.assertEqual(term.wait_exit(), 2)
        self.assert_terminal_usable(term)

    def test_broken_header_asks_and_no_exits_with_3(self):
        data = bytearray(self.read("t.zok"))
        at = data.index(b"readme.txt")
        data[at] = ord("R")  # the header's check value no longer fits
        self.write("t.zok", bytes(data))
        term = self.shell()
        term.type("t.zok")
        term.wait_for(r"Looking for name")
        term.keys("Enter")
        term.wait_for(r"File header broken\. Continue \?")
        term.keys("Right", "Enter")  # No
        self.assertEqual(term.wait_exit(), 3)
        self.assert_terminal_usable(term)

    def test_broken_header_answered_yes_shows_the_rest(self):
        data = bytearray(self.read("t.zok"))
        data[data.index(b"readme.txt")] = ord("R")
        self.write("t.zok", bytes(data))
        term = self.shell()
        term.type("t.zok")
        term.wait_for(r"Looking for name")
        term.keys("Enter")
        term.wait_for(r"File header broken\. Continue \?")
        term.keys("Enter")  # Yes
        term.wait_for(r"2Test")
        self.wait_entries(term, ["<RETURN>", "A", "A Long Mixe~"])
        self.quit(term)


class OperationTest(ArchivePanelTestCase):
    def command_line_result(self, *args):
        """The tree the same command leaves when typed on the command line, in cli/."""
        cli = self.path("cli")
        os.makedirs(cli)
        shutil.copy(self.path("t.zok"), cli)
        self.assertEqual(0, self.zok(*args, cwd=cli).code)
        os.remove(os.path.join(cli, "t.zok"))
        result = tree(cli)
        shutil.rmtree(cli)
        return result

    def assert_tree_as_command_line(self, term, want):
        """After an extraction from the panel: back in the archive, the shell left, and the
        directory holds what the command line left (want, from command_line_result)."""
        self.wait_back_in_archive(term)
        self.quit(term)
        os.remove(self.path("t.zok"))
        self.assertEqual(want, tree(self.dir))

    def test_test_key_tests_the_highlighted_member(self):
        term = self.shell()
        self.open_archive(term)
        term.keys("Down", "F2")
        term.wait_for(r"Testing\s+A\\B\\C\.TXT")
        term.wait_for(r"All OK")
        self.wait_back_in_archive(term)
        self.wait_status(term, "A")  # the same place after the command
        self.quit(term)

    def test_extract_a_whole_selected_folder_keeps_its_path(self):
        want = self.command_line_result("x", "t.zok", "A\\*.*")
        term = self.shell()
        self.open_archive(term)
        term.keys("Down", "Enter")
        term.wait_for(r":\\A ")
        term.keys("*")  # every entry of the folder: one mask for all
        self.wait_status(term, "Selected 1 directory")
        term.keys("F4")
        term.wait_for(r"Extracting\s+A/B/C\.TXT")
        self.assert_tree_as_command_line(term, want)
        self.assertEqual(b"deep file\n", want[os.path.join("A", "B", "C.TXT")])

    def test_extract_to_a_destination_asks_for_it(self):
        want = self.command_line_result("x", "t.zok", "out\\", LONG_NAME)
        term = self.shell()
        self.open_archive(term)
        term.keys("Down", "Down")
        self.wait_status(term, LONG_NAME)
        term.keys("M-F4")
        term.wait_for(r"Enter destination directory")
        self.assertIn(" t ", term.text().split("Enter destination directory")[1][:200] + " ")
        term.keys("BSpace")
        term.type("out")
        term.keys("Enter")
        term.wait_for(r"Extracting\s+\S*A Long Mixed-Case Name\.Text")
        self.assert_tree_as_command_line(term, want)

    def test_extract_without_paths(self):
        want = self.command_line_result("e", "t.zok", "A\\B\\C.TXT")
        term = self.shell()
        self.open_archive(term)
        term.keys("Down", "Enter")
        term.wait_for(r":\\A ")
        term.keys("Down", "Enter")
        term.wait_for(r":\\A\\B ")
        term.keys("Down", "F6")
        term.wait_for(r"Extracting\s+C\.TXT|Extracting\s+A/B/C\.TXT")
        self.assert_tree_as_command_line(term, want)

    def test_delete_asks_and_the_panel_shows_the_rest(self):
        expected = self.path("expected.zok")
        shutil.copy(self.path("t.zok"), expected)
        self.assertEqual(0, self.zok("d", "expected.zok", "readme.txt").code)
        term = self.shell()
        self.open_archive(term)
        term.keys("End")
        self.wait_status(term, "readme.txt")
        term.keys("F8")
        term.wait_for(r"Delete 1 file\. Are you sure \?")
        term.keys("Enter")
        self.wait_back_in_archive(term)
        self.wait_entries(term, ["<RETURN>", "A", "A Long Mixe~"])
        self.quit(term)
        self.assertEqual(self.read("expected.zok"), self.read("t.zok"))

    def test_deleting_every_member_comes_back_to_the_directory(self):
        term = self.shell()
        self.open_archive(term)
        term.keys("*", "F8")
        term.wait_for(r"Delete 3 files\. Are you sure \?")
        term.keys("Enter")
        term.wait_for(r"(?s)^(?!.*Statistics).*5Volume")
        self.assertFalse(os.path.exists(self.path("t.zok")))  # an empty archive is erased
        self.quit(term)

    def test_a_member_named_like_a_drive_is_not_given_to_a_command(self):
        # A foreign archive's member "C:FOO.TXT": as a mask it would be read as FOO.TXT,
        # so that deleting it would delete the other member.
        from zokarchive import Member, archive
        self.write("colon.zok", archive([Member(b"C:FOO.TXT", b"colon"), Member(b"FOO.TXT", b"victim")]))
        before = self.read("colon.zok")
        term = self.shell("en", "colon.zok")
        term.keys("Down")
        self.wait_status(term, "C:FOO.TXT")
        for key in ("F8", "F2"):
            with self.subTest(key=key):
                term.keys(key)
                if key == "F8":
                    term.wait_for(r"Delete 1 file")
                    term.keys("Enter")
                term.wait_for(r"Cannot give the name C:FOO\.TXT to a command")
                term.keys("Enter")
                term.wait_for(r"(?s)^(?!.*WARNING)", timeout=5)
        self.quit(term, "Escape")
        self.assertEqual(self.read("colon.zok"), before)

    def test_delete_answered_no_keeps_the_archive(self):
        before = self.read("t.zok")
        term = self.shell()
        self.open_archive(term)
        term.keys("End", "F8")
        term.wait_for(r"Are you sure \?")
        term.keys("Escape")
        time.sleep(0.5)
        self.assertEqual(["<RETURN>", "A", "A Long Mixe~", "readme   txt"], self.entry_names(term))
        self.quit(term)
        self.assertEqual(before, self.read("t.zok"))

    def test_archive_commands_equal_the_command_line(self):
        original = self.read("t.zok")
        cases = [("M-F7", ["k"], "t.zok", "═ Lock ═"), ("F7", ["s"], "t.EXE", None),
                 ("M-F6", ["rr"], "t.zok", None)]
        for key, command, result, question in cases:
            with self.subTest(key=key):
                shutil.rmtree(self.path("cli"), ignore_errors=True)
                cli = self.path("cli")
                os.makedirs(cli)
                self.write("cli/t.zok", original)
                self.assertEqual(0, self.zok(*command, "t.zok", cwd=cli).code)
                self.write("t.zok", original)
                term = self.shell("t.zok")
                term.wait_for(r"2Test")
                term.keys(key)
                if question:
                    term.wait_for(question)
                    term.keys("Enter")
                term.wait_for(r"Done")
                self.wait_back_in_archive(term)
                self.quit(term, "Escape")
                self.assertEqual(self.read(os.path.join("cli", result)), self.read(result))
                shutil.rmtree(cli)
                if result != "t.zok":
                    os.remove(self.path(result))

    def test_f3_views_the_member_and_keeps_the_selection(self):
        viewer = b"sh -c 'cp \"$0\" viewed.out'"
        term = self.shell("t.zok", config=setup_record(viewer=viewer))
        term.wait_for(r"2Test")
        term.keys("Down", "Down", "Space")  # the long name selected, the cursor on readme.txt
        self.wait_status(term, "Selected 500 bytes in 1 file")
        term.keys("F3")
        wait_until(lambda: os.path.exists(self.path("viewed.out")))
        self.assertEqual(self.read("viewed.out"), b"read me\n")
        self.wait_back_in_archive(term)
        self.wait_status(term, "Selected 500 bytes in 1 file")
        self.quit(term, "Escape")
        self.assertFalse(os.path.exists(self.path("readme.txt")))  # the viewed copy is gone

    def test_f5_writes_the_archive_comment(self):
        term = self.shell("t.zok")
        term.wait_for(r"Main comment    Absent")
        term.keys("F5")
        term.wait_for(r"Enter comment for t\.zok")
        term.type("Typed in the panel")
        term.keys("F10")
        term.wait_for(r"Adding comment to t\.zok")
        self.wait_back_in_archive(term)
        term.wait_for(r"Main comment   Present")
        self.quit(term, "Escape")
        self.assertIn(b"Typed in the panel", self.zok("l", "t.zok").out)

    def test_alt_f3_shows_the_member_in_the_built_in_viewer(self):
        term = self.shell("t.zok")
        term.wait_for(r"2Test")
        term.keys("End", "M-F3")
        term.wait_for(r"View t\.zok:readme\.txt")
        term.wait_for(r"read me")
        term.keys("Escape")
        self.wait_back_in_archive(term)
        self.wait_status(term, "readme.txt")
        self.quit(term, "Escape")
        self.assertFalse(os.path.exists(self.path("readme.txt")))

    def test_encrypted_member_asks_for_its_password(self):
        self.write("secret.txt", b"top secret\n")
        self.assertEqual(0, self.zok("a", "-psesame", "enc.zok", "secret.txt").code)
        os.remove(self.path("secret.txt"))
        term = self.shell("enc.zok")
        term.wait_for(r"2Test")
        self.assertIn("*secret", term.screen()[4])  # the encryption mark in column 3
        term.keys("Down", "F4")
        term.wait_for(r"Enter password")
        term.type("sesame")
        term.keys("Enter")
        self.wait_file("secret.txt")
        self.wait_back_in_archive(term)
        self.quit(term, "Escape")
        self.assertEqual(b"top secret\n", self.read("secret.txt"))

    def test_archive_comment_appears_once(self):
        self.write("note.txt", b"The archive comment\n")
        self.assertEqual(0, self.zok("c", "t.zok", "-znote.txt").code)
        term = self.shell("t.zok")
        term.wait_for(r"2Test")
        self.assertIn("Main comment   Present", term.text())
        term.keys("End", "F2")
        term.wait_for(r"The archive comment")
        term.keys("Enter")
        self.wait_back_in_archive(term)
        term.keys("F2")
        term.wait_for(r"All OK")
        self.assertNotIn("The archive comment", term.text())
        self.wait_back_in_archive(term)
        self.quit(term, "Escape")


class VolumeTest(ArchivePanelTestCase):
    def setUp(self):
        super().setUp()
        self.write("big.bin", os.urandom(50000))
        self.assertEqual(0, self.zok("a", "-v20k", "-m0", "vol.zok", "big.bin").code)
        os.remove(self.path("big.bin"))

    def test_left_and_right_move_through_the_set(self):
        term = self.shell("vol.zok")
        term.wait_for(r"═ Volume vol\.zok ═")
        self.assertIn("Volume         vol.zok", term.text())
        row = term.screen()[4]
        self.assertEqual(" ►", row[27:29])  # continued in the next volume
        term.keys("Right")
        term.wait_for(r"═ Volume vol\.z00 ═")
        self.assertEqual("◄►", term.screen()[4][27:29])
        term.keys("Right")
        term.wait_for(r"═ Volume vol\.z01 ═")
        term.keys("Right")  # no further volume: nothing changes
        time.sleep(0.4)
        self.assertIn("═ Volume vol.z01 ═", term.text())
        term.keys("Left")
        term.wait_for(r"═ Volume vol\.z00 ═")
        term.keys("Left")
        term.wait_for(r"═ Volume vol\.zok ═")
        term.keys("Left")  # the first volume has no previous one
        time.sleep(0.4)
        self.assertIn("═ Volume vol.zok ═", term.text())
        self.quit(term, "Escape")

    def test_proceed_menu_escape_runs_nothing(self):
        term = self.shell("vol.zok")
        term.wait_for(r"═ Volume vol\.zok ═")
        self.assertIn("8      ", term.screen()[24])  # no Delete on a volume
        term.keys("Down", "F4")
        term.wait_for(r"Proceed with all volumes from current")
        self.assertIn("Proceed with selected files only", term.text())
        term.keys("Escape")
        term.wait_for(r"4Extr")
        time.sleep(0.3)
        self.assertNotIn("Proceed with", term.text())
        self.quit(term, "Escape")
        self.assertFalse(os.path.exists(self.path("big.bin")))

    def test_proceed_with_all_volumes_extracts_the_file(self):
        term = self.shell("vol.zok")
        term.wait_for(r"═ Volume vol\.zok ═")
        term.keys("Down", "F4")
        term.wait_for(r"Proceed with all volumes from current")
        term.keys("Enter")
        self.wait_file("big.bin", 50000)
        self.wait_back_in_archive(term)
        self.quit(term, "Escape")


if __name__ == "__main__":
    unittest.main()

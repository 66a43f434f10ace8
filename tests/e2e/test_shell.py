"""test_shell - the shell in a real terminal: the directory panel, moving, selecting, quick
search, the operations through the name dialog, deleting on disk, screen sizes, errors inside
a command, quitting, and an idle shell's processor use."""
import os
import re
import shutil
import subprocess
import time
import unittest

from panel_screen import PANEL_TOP, PanelScreenTestCase
from tmuxterm import TMUX
from zoktest import ZOK_BIN, setup_record, wait_until


@unittest.skipIf(TMUX is None, "tmux is not installed")
class ShellTestCase(PanelScreenTestCase):
    def setUp(self):
        super().setUp()
        self.write("readme.txt", b"hello\n")
        self.write("data.bin", b"x" * 12345)
        self.write("zero.txt", b"")
        os.makedirs(self.path("sub/inner"))
        self.write("sub/a.txt", b"a")


class PanelTest(ShellTestCase):
    def test_layout_of_a_directory_of_known_files(self):
        term = self.shell()
        screen = term.screen()
        self.assertIn(" C:\\", screen[0])
        self.assertTrue(screen[0].startswith("╔") and screen[23].startswith("╚"))
        self.assertEqual(screen[1][1:44], "     Name         Size      Date   Time    ")
        self.assertRegex(screen[2], r"^╟─{14}┬─{10}┬─{8}┬─{5}┬─+╢$")
        self.assertRegex(screen[21], r"^╟─{14}┴─{10}┴─{8}┴─{5}┴─+╢$")
        self.assertEqual(self.entry_names(term), ["..", "sub", "data     bin", "readme   txt", "zero     txt"])
        self.assertIn("│►UP───DIR◄│", screen[3])
        self.assertIn("│►SUB──DIR◄│", screen[4])
        self.assertIn("│     12345│", screen[5])
        self.assertIn("│         0│", screen[7])
        self.assertRegex(screen[5], r"│\d\d-\d\d-\d\d│\d\d:\d\d│")
        self.assertIn("ZOK archiver", screen[3])
        self.assertIn("Memory", screen[6])
        self.assertIn("Settings", screen[12])
        self.assertEqual(screen[24], "1Help   2Add    3View   4Fresh  5Volume 6Move   7Update 8Delete 9Option 10Quit")
        self.assertEqual(self.status(term), "..")
        # The highlight is black on cyan; the key bar's numbers light grey on black.
        colours = term.screen(escapes=True)
        self.assertRegex(colours[3], r"\x1b\[[0-9;]*46m")
        self.quit(term)

    def test_browse_into_a_subdirectory_and_back_restores_the_cursor(self):
        term = self.shell()
        term.keys("Down", "Down", "Down")  # readme.txt
        self.wait_status(term, "readme.txt")
        term.keys("Up", "Up", "Enter")  # into sub
        term.wait_for(r"C:\\.*\\sub ")
        self.assertEqual(self.entry_names(term), ["..", "INNER" if False else "inner", "a        txt"])
        term.keys("Down", "Enter")  # into inner, then out again with ..
        term.wait_for(r"\\inner ")
        term.keys("Enter")
        term.wait_for(r"\\sub ═")
        self.wait_status(term, "inner")
        term.keys("C-PPage")  # Ctrl-PgUp: to the parent from anywhere
        term.wait_for(r"\\d[^\\]*? ═|e2e-[^\\]* ═")
        self.wait_status(term, "sub")
        term.keys("C-\\")  # to the root
        term.wait_for(r"═ C:\\ ═")
        self.assertNotIn("..", self.entry_names(term))  # the root has no way up
        self.quit(term, "Escape")

    def test_a_directory_removed_meanwhile_gives_way_to_the_one_above(self):
        term = self.shell()
        term.keys("Down", "Enter")
        term.wait_for(r"\\sub ═")
        term.keys("Down", "Enter")
        term.wait_for(r"\\sub\\inner ═")
        shutil.rmtree(self.path("sub"))  # both directories go, as another program might do
        term.keys("F9", "Enter")  # the configuration's Ok reads the panel again
        term.wait_for(r"\[ Ok \]")
        term.keys("Enter")
        term.wait_for(r"C:\\[^\n]*e2e-[^\\\n]* ═")
        self.assertIn("data     bin", self.entry_names(term))
        self.quit(term)

    def test_files_past_4_gb_show_their_size(self):
        for name, size in (("five.bin", 5 << 30), ("huge.bin", 20 << 30)):  # sparse files
            with open(self.path(name), "wb") as f:
                f.truncate(size)
        term = self.shell()
        term.wait_for(r"five     bin│5368709120│")
        self.assertIn("huge     bin│9999999999│", term.text())  # the column's widest number
        term.keys("Down", "Down", "Down", "Space", "Space")  # five.bin and huge.bin
        self.wait_status(term, "Selected 26,843,545,600 bytes in 2 files")
        self.quit(term)

    def test_sort_orders(self):
        self.write("b.aaa", b"1234567890" * 3)
        self.write("a.zzz", b"12")
        cases = [
            (1, ["..", "sub", "a        zzz", "b        aaa", "data     bin", "readme   txt", "zero     txt"]),
            (2, ["..", "sub", "b        aaa", "data     bin", "readme   txt", "zero     txt", "a        zzz"]),
            (3, ["..", "sub", "data     bin", "b        aaa", "readme   txt", "a        zzz", "zero     txt"]),
        ]
        for order, want in cases:
            with self.subTest(order=order):
                term = self.shell(config=setup_record(sort_order=order))
                self.assertEqual(self.entry_names(term), want)
                self.quit(term)

    def test_screen_heights(self):
        for rows in (25, 43, 50, 60):
            with self.subTest(rows=rows):
                term = self.shell(rows=rows)
                screen = term.screen()
                self.assertTrue(screen[rows - 2].startswith("╚"))
                self.assertRegex(screen[rows - 4], r"^╟─{14}┴")
                self.assertIn("Settings", screen[rows - 13])
                self.assertIn("Password", screen[rows - 12])
                self.assertIn("Default comment file", screen[rows - 5])
                self.assertTrue(screen[rows - 1].startswith("1Help"))
                self.assertEqual(len(self.entry_names(term)), 5)
                self.quit(term)

    def test_resize_redraws_at_the_new_size(self):
        # The idle shell sleeps far longer than these waits: only the resize signal waking it
        # makes the picture follow the terminal, growing and shrinking, in a few steps.
        term = self.shell()
        for rows in (43, 30, 60, 25):
            with self.subTest(rows=rows):
                term.resize(80, rows)
                term.rows = rows
                term.wait_for(r"\n╚[^\n]*\n1Help[^\n]*$", timeout=10)
                screen = term.screen()
                self.assertTrue(screen[rows - 2].startswith("╚"), "\n".join(screen))
                self.assertTrue(screen[rows - 1].startswith("1Help"))
        term.keys("Down")  # and it still takes keys
        self.quit(term)

    def test_a_terminal_below_80x25_is_refused(self):
        for cols, rows in ((80, 24), (79, 25)):
            with self.subTest(cols=cols, rows=rows):
                term = self.terminal(cols=cols, rows=rows, env={"ZOK_PROGRAM_DIR": self.progdir})
                term.start([ZOK_BIN])
                self.assertEqual(term.wait_exit(), 7)
                self.assertIn("needs a terminal of at least 80 columns and 25 rows", term.text().replace("\n", ""))
                self.assert_terminal_usable(term)
        for term_name in ("dumb", ""):  # a terminal that cannot move its cursor
            with self.subTest(TERM=term_name):
                term = self.terminal(env={"ZOK_PROGRAM_DIR": self.progdir, "TERM": term_name})
                term.start([ZOK_BIN])
                self.assertEqual(term.wait_exit(), 7)
                self.assertIn("needs a terminal that can move its cursor", term.text().replace("\n", ""))
                self.assertNotIn("╔", term.text())


class SelectionTest(ShellTestCase):
    def marked(self, term):
        """The names of the lines with the selection mark."""
        return [line[3:15].rstrip() for line in term.screen()[PANEL_TOP:term.rows - 4] if line[1] == "√"]

    def test_space_star_plus_and_minus(self):
        term = self.shell()
        term.keys("Down", "Down", "Space")  # data.bin, cursor moves on
        term.wait_for("√ data")
        self.wait_status(term, "Selected 12,345 bytes in 1 file")
        term.type("*")  # inverted: everything but .. and data.bin
        self.wait_status(term, "Selected 1 directory and 6 bytes in 2 files")
        self.assertEqual(self.marked(term), ["sub", "readme   txt", "zero     txt"])
        term.type("-")
        term.wait_for("UNSELECT")
        term.type("*.txt")
        term.keys("Enter")
        self.wait_status(term, "Selected 1 directory")
        term.type("+")
        term.wait_for(" SELECT ")
        term.type("d*.*")
        term.keys("Enter")
        self.wait_status(term, "Selected 1 directory and 12,345 bytes in 1 file")
        # A selected line is yellow.
        row = term.screen(escapes=True)[PANEL_TOP + 2]
        self.assertRegex(row, r"\x1b\[[0-9;]*(93|33;1|1;33)[0-9;]*m")
        self.quit(term)

    def wait_marked(self, term, names):
        if not wait_until(lambda: self.marked(term) == names):
            self.fail("marks never showed %r:\n%s" % (names, term.text()))

    def test_right_button_drag_paints_the_selection(self):
        # Painting follows the held button: each step is sent once the last one has been
        # painted, and the release only then (a release read together with the motion
        # before it would end the painting early, as the button is up by then).
        term = self.shell()
        # Press on sub (row 4), drag down over three more entries, release.
        term.raw(b"\x1b[<2;6;5M")
        self.wait_marked(term, ["sub"])
        painted = ["sub", "data     bin", "readme   txt", "zero     txt"]
        for row in (6, 7, 8):
            term.raw(b"\x1b[<34;6;%dM" % row)
            self.wait_marked(term, painted[:row - 4])
        term.raw(b"\x1b[<2;6;8m")
        self.wait_status(term, "Selected 1 directory and 12,351 bytes in 3 files")
        self.assertEqual(self.marked(term), painted)
        # Starting on a selected entry unpaints.
        term.raw(b"\x1b[<2;6;6M")
        self.wait_marked(term, ["sub", "readme   txt", "zero     txt"])
        term.raw(b"\x1b[<34;6;7M")
        self.wait_marked(term, ["sub", "zero     txt"])
        term.raw(b"\x1b[<2;6;7m")
        self.wait_status(term, "Selected 1 directory and 0 bytes in 1 file")
        self.quit(term)

    def test_quick_search_and_double_click(self):
        term = self.shell()
        term.type("re")
        term.wait_for("Looking for name")
        self.assertEqual(self.status(term), "RE")
        term.keys("Escape")
        self.wait_status(term, "readme.txt")
        term.type("s")
        term.keys("Enter")  # the key that ends the search opens the entry
        term.wait_for(r"\\sub ═")
        term.click(5, PANEL_TOP)  # .. is on the first line
        term.click(5, PANEL_TOP)
        term.wait_for(r"══ C:\\[^\n]*e2e-[^\\\n]* ═")
        self.wait_status(term, "sub")
        self.quit(term)


    def test_quick_search_finds_names_beyond_ascii(self):
        self.write("über.txt", b"u")
        self.write("ñandú.txt", b"n")
        term = self.shell()
        for typed, found in (("üb", "über.txt"), ("ña", "ñandú.txt")):
            with self.subTest(typed=typed):
                term.type(typed)
                term.wait_for("Looking for name")
                term.keys("Escape")
                self.wait_status(term, found)
        self.quit(term)

    def test_clicks_on_the_settings_and_the_key_bar(self):
        term = self.shell()
        self.assertIn("Multimedia compression  Disabled", term.text())
        term.click(50, term.rows - 10)  # the multimedia line of the information pane
        term.wait_for("Multimedia compression  Enabled")
        term.click(50, term.rows - 7)  # solid archiving
        term.wait_for("Make solid archives     Optional")
        term.click(73, term.rows - 1)  # "10Quit" on the key bar
        self.assertEqual(term.wait_exit(), 0)
        self.assert_terminal_usable(term)


    def test_clicks_beside_the_screen_of_a_wider_terminal_do_nothing(self):
        term = self.shell(cols=120)
        term.keys("Down", "Down")
        self.wait_status(term, "data.bin")
        before = term.text()
        cases = [
            (100, term.rows - 1, "the key bar's row, where x/8 would make the Home key"),
            (100, term.rows - 12, "the password line's row"),
            (90, term.rows - 9, "the recovery record line's row"),
        ]
        for x, y, where in cases:
            with self.subTest(where=where):
                term.click(x, y)
                time.sleep(0.4)
                self.assertEqual(term.text(), before)
        self.quit(term)

    def test_a_selection_of_more_than_32767_files_is_counted_whole(self):
        for i in range(33000):
            open(self.path("f%05d" % i), "wb").close()
        term = self.shell()
        term.type("*")
        self.wait_status(term, "Selected 1 directory and 12,351 bytes in 33003 files")
        self.quit(term)

    def test_alt_p_sets_the_password_shown_in_the_pane(self):
        term = self.shell()
        self.assertIn("Password                Absent", term.text())
        term.keys("M-p")
        term.wait_for("(?i)password")
        for _ in range(2):
            term.type("secret")
            term.keys("Enter")
            time.sleep(0.2)
        term.wait_for("Password                Present")
        self.assertNotIn("secret", term.text())
        self.quit(term)


class OperationTest(ShellTestCase):
    def add_through_dialog(self, term, name=None, move=False):
        term.keys("F6" if move else "F2")
        term.wait_for("Enter archive name")
        if move:
            self.assertIn("[X] Move files", term.text())
        else:
            self.assertIn("[ ] Move files", term.text())
        if name is not None:
            term.type(name)
        term.keys("Enter")

    def test_f2_makes_an_archive_that_l_lists_with_the_highlight_on_it(self):
        term = self.shell()
        term.keys("Down", "Down", "Down")
        self.wait_status(term, "readme.txt")
        self.add_through_dialog(term)
        self.wait_status(term, "readme.ZOK")
        self.assertIn("readme   ZOK", self.entry_names(term))
        r = self.zok("l", "readme.ZOK")
        self.assertEqual(r.code, 0)
        self.assertIn(b"readme.txt", r.out.lower())
        self.assertTrue(os.path.exists(self.path("readme.txt")))
        self.quit(term)

    def test_move_files_removes_the_sources(self):
        term = self.shell()
        term.keys("Down", "Down", "Space", "Space")  # data.bin and readme.txt
        self.wait_status(term, "Selected 12,351 bytes in 2 files")
        self.add_through_dialog(term, "moved", move=True)
        self.wait_status(term, "moved.ZOK")
        self.assertFalse(os.path.exists(self.path("data.bin")))
        self.assertFalse(os.path.exists(self.path("readme.txt")))
        r = self.zok("l", "moved")
        self.assertIn(b"data.bin", r.out.lower())
        self.assertIn(b"readme.txt", r.out.lower())
        self.quit(term)

    def test_space_in_the_dialog_switches_add_and_move(self):
        term = self.shell()
        term.keys("Down", "Down")
        term.keys("F2")
        term.wait_for("Enter archive name")
        term.type("box")
        term.keys("Tab", "Space")
        term.wait_for(r"\[X\] Move files")
        term.keys("Enter")
        self.wait_status(term, "box.ZOK")
        self.assertFalse(os.path.exists(self.path("data.bin")))
        self.quit(term)

    def test_long_and_case_twin_names_keep_their_own_spelling(self):
        long_name = "a-file-with-a-name-of-forty-characters.t"
        self.assertEqual(len(long_name), 40)
        self.write(long_name, b"long")
        self.write("Foo.txt", b"upper")
        self.write("foo.txt", b"lower")
        term = self.shell()
        term.type("a-")  # quick search to the long name
        term.keys("Escape")
        self.wait_status(term, long_name)
        self.add_through_dialog(term, "long")
        self.wait_status(term, "long.ZOK")
        self.assertIn(long_name.encode(), self.zok("l", "long").out.lower())
        # F8 on foo.txt deletes that one and not Foo.txt.
        term.type("foo.")
        term.keys("Escape", "Down")
        self.wait_status(term, "foo.txt")
        term.keys("F8")
        term.wait_for(r"Delete 1 file\. Are you sure \?")
        term.type("y")
        term.wait_for(r"(?s)^(?!.*foo      txt.*foo      txt)")
        time.sleep(0.3)
        self.assertEqual(sorted(n for n in os.listdir(self.dir) if n.lower() == "foo.txt"), ["Foo.txt"])
        self.quit(term)

    def test_f8_deletes_files_and_refuses_a_non_empty_directory(self):
        term = self.shell()
        term.keys("Down", "Down", "Down", "Down")
        self.wait_status(term, "zero.txt")
        term.keys("F8")
        term.wait_for(r"Delete 1 file\. Are you sure \?")
        term.keys("Enter")
        time.sleep(0.3)
        self.assertFalse(os.path.exists(self.path("zero.txt")))
        term.keys("Home", "Down")
        self.wait_status(term, "sub")
        term.keys("F8")
        term.wait_for("Are you sure")
        term.type("y")
        term.wait_for("Cannot delete not empty directory sub")
        self.assertTrue(os.path.isdir(self.path("sub")))
        term.keys("Escape")  # ends the message
        term.wait_for(r"(?s)^(?!.*Cannot delete)")
        # No answer given with No.
        term.keys("F8")
        term.wait_for("Are you sure")
        term.type("n")
        term.wait_for(r"(?s)^(?!.*Are you sure)")
        self.assertEqual(self.entry_names(term), ["..", "sub", "data     bin", "readme   txt"])
        self.quit(term)

    def test_f3_runs_the_external_viewer_and_keeps_the_selection(self):
        viewer = b"sh -c 'cp \"$0\" viewed.out'"
        term = self.shell(config=setup_record(viewer=viewer))
        term.keys("Down", "Down", "Space")  # data.bin selected, the cursor on readme.txt
        self.wait_status(term, "Selected 12,345 bytes in 1 file")
        term.keys("F3")
        wait_until(lambda: os.path.exists(self.path("viewed.out")))
        with open(self.path("viewed.out"), "rb") as f:
            self.assertEqual(f.read(), b"hello\n")
        term.wait_for("viewed")
        self.wait_status(term, "Selected 12,345 bytes in 1 file")
        self.assertIn("√ data", term.text())
        self.quit(term)

    def test_nothing_selected_on_dotdot(self):
        term = self.shell()
        term.keys("F2")
        term.wait_for("No file selected")
        term.wait_for(r"(?s)^(?!.*No file selected)", timeout=5)
        self.assertEqual(self.status(term), "..")
        self.quit(term)

    def test_an_emptied_archive_name_cancels(self):
        term = self.shell()
        term.keys("Down", "Down")
        self.wait_status(term, "data.bin")
        term.keys("F2")
        term.wait_for(r"data\.ZOK")
        term.keys("End", *["BSpace"] * 12)
        term.wait_for(r"(?s)^(?!.*data\.ZOK)")
        term.keys("Enter")
        term.wait_for(r"(?s)^(?!.*Enter archive name)")
        time.sleep(0.5)
        self.assertEqual(self.status(term), "data.bin")
        self.assertEqual(sorted(n for n in os.listdir(self.dir) if n.upper().endswith(".ZOK")), [])
        self.quit(term)

    def test_names_that_would_reach_another_file_are_refused(self):
        # Legal names here that the DOS-form file services would read as a path ("x\\y.txt"
        # is y.txt in x) or a drive ("c:x2" is x2): acting on them would hit the other file.
        os.makedirs(self.path("x"))
        self.write("x/y.txt", b"inner")
        self.write("x\\y.txt", b"literal")
        self.write("x2", b"victim")
        self.write("c:x2", b"literal")
        term = self.shell()
        cases = [
            ("c", "c:x2", "F8", "Cannot act on the name c:x2"),
            ("x\\", "x\\y.txt", "F8", "Cannot act on the name x\\y.txt"),
            ("c", "c:x2", "M-F3", "Cannot act on the name c:x2"),
            ("c", "c:x2", "F6", "Cannot give the name c:x2 to a command"),
            ("x\\", "x\\y.txt", "F2", "Cannot give the name x\\y.txt to a command"),
        ]
        for typed, name, key, message in cases:
            with self.subTest(name=name, key=key):
                term.type(typed)
                term.wait_for("Looking for name")
                term.keys("Escape")
                self.wait_status(term, name)
                term.keys(key)
                term.wait_for(re.escape(message))
                term.keys("Enter")  # would answer a question that should not come
                term.wait_for(r"(?s)^(?!.*WARNING)", timeout=5)
        self.quit(term)
        for name, data in (("x/y.txt", b"inner"), ("x\\y.txt", b"literal"), ("x2", b"victim"), ("c:x2", b"literal")):
            self.assertEqual(self.read(name), data, name)
        self.assertEqual([n for n in os.listdir(self.dir) if n.upper().endswith(".ZOK")], [])

    def test_an_error_inside_a_command_comes_back_to_an_intact_panel(self):
        self.write("blocker", b"a file where a directory should be")
        term = self.shell()
        term.keys("Down", "Down", "Down")
        self.wait_status(term, "data.bin")
        before = term.screen()
        self.add_through_dialog(term, "blocker/x.zok")
        term.wait_for("File create error")
        term.wait_for(r"(?s)^(?!.*File create error)", timeout=10)
        term.wait_for("10Quit")
        self.wait_status(term, "data.bin")
        after = term.screen()
        self.assertEqual([line[:41] for line in after[:22]], [line[:41] for line in before[:22]])
        self.assertEqual(after[24], before[24])
        # Repair (Alt-F8) asks for the name in a plain box and comes back to the same place.
        term.keys("M-F8")
        term.wait_for("Enter archive name")
        self.assertIn("║ data.bin ", term.text())
        term.keys("Enter")
        term.wait_for(r"(?s)^(?!.*Enter archive name)")
        term.wait_for("10Quit")
        self.wait_status(term, "data.bin")
        self.quit(term, "Escape", code=1)  # the session's exit code keeps the repair's warning


class IdleTest(ShellTestCase):
    def test_an_idle_shell_uses_no_processor_time(self):
        term = self.shell()
        pid = None
        children = subprocess.run(["pgrep", "-P", term.pane("pane_pid")], capture_output=True, text=True).stdout
        for child in children.split():
            pid = int(child)
        self.assertIsNotNone(pid)

        def cpu_ticks():
            with open("/proc/%d/stat" % pid) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            return int(fields[11]) + int(fields[12])  # utime + stime

        start = cpu_ticks()
        time.sleep(10)
        used_s = (cpu_ticks() - start) / os.sysconf("SC_CLK_TCK")
        self.assertLess(used_s, 0.1, "an idle shell used %.2f s of processor time in 10 s" % used_s)
        self.quit(term)


if __name__ == "__main__":
    unittest.main()
